// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// quorvel-quick-screenshots: renders scripted sessions of quorvel-quick on
// the embedded emulator, and checks the pictures.
//
//   quorvel-quick-screenshots render SCENE WIDTHxHEIGHT FILE
//   quorvel-quick-screenshots check WIDTHxHEIGHT FILE...
//
// The scenes: sign-in (refused), conversation (with echo: a text, its reply, a file both ways
// and a file that failed), group (lobby and its members) and offline (signed in elsewhere).
#include "quick_app.h"
#include "quick_driver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QSet>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <cstdio>

namespace {

// The window's picture. The software scene graph, which Qt's offscreen
// platform needs, grabs items, not windows.
QImage picture(QuickDriver &driver)
{
    const QSharedPointer<QQuickItemGrabResult> grab = driver.window()->contentItem()->grabToImage();
    if (!grab
        || !driver.waitFor([&] { return !grab->image().isNull(); }, QStringLiteral("the window's picture")))
        return QImage();
    // Over the window's colour, which is no item's.
    QImage image(grab->image().size(), QImage::Format_RGB32);
    image.fill(driver.window()->color());
    QPainter painter(&image);
    painter.drawImage(0, 0, grab->image());
    return image;
}

bool parseSize(const QString &text, QSize *size)
{
    const QStringList parts = text.split(QLatin1Char('x'));
    bool width = false;
    bool height = false;
    if (parts.size() == 2)
        *size = QSize(parts[0].toInt(&width), parts[1].toInt(&height));
    return width && height;
}

bool play(const QString &scene, QuickDriver &driver, const QTemporaryDir &folder)
{
    if (scene == QLatin1String("sign-in")) {
        // Refused: no signature.
        return driver.type(QStringLiteral("user"), QStringLiteral("alice"))
            && driver.click(QStringLiteral("signIn"))
            && driver.waitFor([&] { return !driver.text(QStringLiteral("signInError")).isEmpty(); },
                QStringLiteral("the refusal"));
    }
    if (!driver.signIn(QStringLiteral("alice"), QStringLiteral("alice's signature")))
        return false;
    if (scene == QLatin1String("conversation")) {
        const QString note = folder.filePath(QStringLiteral("holiday-plan.txt"));
        QFile file(note);
        if (!file.open(QIODevice::WriteOnly) || file.write("Monday: the lake. Tuesday: the hills.\n") < 0)
            return false;
        file.close();
        return driver.openConversation(QStringLiteral("team"), QStringLiteral("createGroup"))
            && driver.openConversation(QStringLiteral("echo"), QStringLiteral("openChat"))
            && driver.say(QStringLiteral("Hello echo, are you there?"), 2) && driver.attach(note, 4)
            && driver.chooseFile(folder.filePath(QStringLiteral("draft-not-written-yet.txt")))
            && driver.waitFor(
                [&] { return driver.item(QStringLiteral("retry")); }, QStringLiteral("a failed file"));
    }
    if (scene == QLatin1String("group")) {
        return driver.openConversation(QStringLiteral("echo"), QStringLiteral("openChat"))
            && driver.say(QStringLiteral("Hello echo"), 2)
            && driver.openConversation(QStringLiteral("lobby"), QStringLiteral("joinGroup"))
            && driver.say(QStringLiteral("Hi lobby, I just joined"), 2)
            && driver.waitFor(
                [&] {
                    QQuickItem *members = driver.item(QStringLiteral("members"));
                    return !members || members->property("count").toInt() >= 2;
                },
                QStringLiteral("lobby's members"));
    }
    if (scene == QLatin1String("offline")) {
        return driver.openConversation(QStringLiteral("echo"), QStringLiteral("openChat"))
            && driver.say(QStringLiteral("Hello echo"), 2) && driver.click(QStringLiteral("signInElsewhere"))
            && driver.waitFor([&] { return driver.item(QStringLiteral("offlineBanner")); },
                QStringLiteral("the offline banner"));
    }
    std::fprintf(stderr, "quorvel-quick-screenshots: no scene \"%s\"\n", qPrintable(scene));
    return false;
}

int render(const QString &scene, const QSize &size, const QString &givenFile)
{
    const QString file = QFileInfo(givenFile).absoluteFilePath();
    QTemporaryDir folder;
    // The pictures show where files are saved: no path of this machine.
    QDir::setCurrent(folder.path());
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral(QUORVEL_QML_BUILD_DIR));
    QuickAppSettings settings;
    settings.downloadFolder = QStringLiteral("Downloads");
    QQuickWindow *window = loadQuickApp(&engine, settings);
    if (!window)
        return 1;
    window->resize(size);
    QuickDriver driver(window);
    if (!driver.waitFor([window] { return window->isExposed(); }, QStringLiteral("the window on screen")))
        return 1;
    if (!play(scene, driver, folder)) {
        // What the window showed when the scene went wrong, to look at.
        picture(driver).save(file + QStringLiteral(".failed.png"));
        return 1;
    }
    // Let the last changes settle and the views scroll to their ends.
    QTest::qWait(300);
    const QImage image = picture(driver);
    if (image.size() != size || !image.save(file)) {
        std::fprintf(stderr, "quorvel-quick-screenshots: cannot write %s\n", qPrintable(file));
        return 1;
    }
    return 0;
}

// A picture of the window: its size, and more than a flat area.
int check(const QSize &size, const QStringList &files)
{
    for (const QString &file : files) {
        const QImage picture(file);
        if (picture.size() != size) {
            std::fprintf(stderr, "quorvel-quick-screenshots: %s is not %dx%d\n", qPrintable(file),
                size.width(), size.height());
            return 1;
        }
        QSet<QRgb> colours;
        for (int y = 0; y < picture.height(); y += 7) {
            for (int x = 0; x < picture.width(); x += 7)
                colours.insert(picture.pixel(x, y));
        }
        if (colours.size() < 8) {
            std::fprintf(stderr, "quorvel-quick-screenshots: %s is nearly flat\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("quorvel-quick"));
    const QStringList arguments = QGuiApplication::arguments();
    QSize size;
    if (arguments.size() == 5 && arguments[1] == QLatin1String("render") && parseSize(arguments[3], &size))
        return render(arguments[2], size, arguments[4]);
    if (arguments.size() >= 4 && arguments[1] == QLatin1String("check") && parseSize(arguments[2], &size))
        return check(size, arguments.mid(3));
    std::fprintf(stderr,
        "usage: quorvel-quick-screenshots render SCENE WIDTHxHEIGHT FILE\n"
        "       quorvel-quick-screenshots check WIDTHxHEIGHT FILE...\n");
    return 2;
}
