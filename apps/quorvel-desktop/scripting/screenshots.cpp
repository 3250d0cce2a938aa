// Renders the desktop chat in scripted sessions to PNG files, and checks
// that such files are pictures of the window.
//
//   quorvel-desktop-screenshots render SCENE FILE.png
//   quorvel-desktop-screenshots check WIDTHxHEIGHT FILE.png...
//
// The scenes run on the emulator's embedded service; run them with
// QT_QPA_PLATFORM=offscreen to render without a display.
#include "chat_session.h"
#include "chat_window.h"
#include "conversation_model.h"
#include "emulator_menu.h"
#include "message_model.h"
#include "quorvel_client.h"
#include "window_driver.h"

#include <tim_emulator.h>

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <map>
#include <utility>

namespace {

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

// The window of one scripted session.
struct Session {
    QTemporaryDir downloads;
    QuorvelClient client;
    ChatSession session {&client, downloads.path()};
    ChatWindow window {&session};
    WindowDriver driver {&window};

    Session()
    {
        addEmulatorMenu(&window);
        client.start();
        window.show();
    }
};

#define STEP(condition)                                                                                    \
    do {                                                                                                   \
        if (!(condition)) {                                                                                \
            err() << "screenshots: step failed: " #condition << Qt::endl;                                  \
            return false;                                                                                  \
        }                                                                                                  \
    } while (false)

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool signInScene(Session &s)
{
    // An empty signature: the service refuses, and the form says why.
    STEP(s.driver.typeInto(QStringLiteral("user"), QStringLiteral("alice")));
    STEP(s.driver.click(QStringLiteral("signIn")));
    auto *status = s.driver.find<QWidget>(QStringLiteral("signInStatus"));
    STEP(s.driver.waitFor([status] { return status->property("text").toString().contains(QStringLiteral("code")); }));
    return true;
}

bool conversationScene(Session &s)
{
    STEP(s.driver.signIn(QStringLiteral("alice")));
    // The lobby gets an answer while echo's conversation is open: one unread.
    STEP(s.driver.openConversation(QStringLiteral("lobby"), QStringLiteral("joinGroup")));
    STEP(s.driver.send(QStringLiteral("Good morning, everyone!")));
    STEP(s.driver.waitForMessage(QStringLiteral("lobby"), QStringLiteral("Good morning, everyone!")));
    timemu::setServiceDelay(std::chrono::milliseconds(400));
    STEP(s.driver.send(QStringLiteral("Is the build green?")));
    STEP(s.driver.openConversation(QStringLiteral("echo")));
    const ConversationModel *conversations = s.session.conversations();
    STEP(s.driver.waitFor(
        [conversations] { return conversations->at(conversations->indexOf(QStringLiteral("lobby"))).unread == 1; }));
    timemu::setServiceDelay(timemu::kDefaultServiceDelay);

    STEP(s.driver.send(QStringLiteral("Hello echo, are you there?")));
    STEP(s.driver.waitForMessage(QStringLiteral("echo"), QStringLiteral("Hello echo, are you there?")));
    const QTemporaryDir outgoing;
    const QString notes = outgoing.filePath(QStringLiteral("release-notes.txt"));
    STEP(writeFile(notes, QByteArray("Quorvel 1.0\n").repeated(300)));
    STEP(s.driver.dropFiles({notes}));
    const MessageModel *messages = s.driver.messages();
    STEP(s.driver.waitFor([messages] {
        return messages->rowCount() > 0 && !messages->at(messages->rowCount() - 1).filePath.isEmpty()
            && !messages->at(messages->rowCount() - 1).outgoing;
    }));
    // A send that the service fails shows its code.
    STEP(timemu::setFault({"SendMsg", 1.0, 6014, std::string("network down")}));
    STEP(s.driver.send(QStringLiteral("This one will not get through")));
    STEP(s.driver.waitFor([messages] { return messages->at(messages->rowCount() - 1).state == MessageModel::Failed; }));
    timemu::clearFaults();
    return true;
}

bool groupScene(Session &s)
{
    STEP(s.driver.signIn(QStringLiteral("alice")));
    STEP(s.driver.openConversation(QStringLiteral("team"), QStringLiteral("createGroup")));
    STEP(s.driver.openConversation(QStringLiteral("lobby"), QStringLiteral("joinGroup")));
    QStringListModel *members = s.session.members();
    STEP(s.driver.waitFor([members] { return members->rowCount() == 2; }));
    STEP(s.driver.send(QStringLiteral("Hi lobby, I just joined")));
    STEP(s.driver.waitForMessage(QStringLiteral("lobby"), QStringLiteral("Hi lobby, I just joined")));
    return true;
}

bool offlineScene(Session &s)
{
    STEP(s.driver.signIn(QStringLiteral("alice")));
    STEP(s.driver.openConversation(QStringLiteral("echo")));
    STEP(s.driver.send(QStringLiteral("See you later")));
    STEP(s.driver.waitForMessage(QStringLiteral("echo"), QStringLiteral("See you later")));
    timemu::forceOffline();
    auto *banner = s.driver.find<QWidget>(QStringLiteral("offlineBanner"));
    STEP(s.driver.waitFor([banner] { return banner->isVisible(); }));
    return true;
}

int render(const QString &scene, const QString &file)
{
    const std::map<QString, std::function<bool(Session &)>> scenes {
        {QStringLiteral("sign-in"), signInScene},
        {QStringLiteral("conversation"), conversationScene},
        {QStringLiteral("group"), groupScene},
        {QStringLiteral("offline"), offlineScene},
    };
    const auto found = scenes.find(scene);
    if (found == scenes.end()) {
        err() << "screenshots: no scene " << scene << Qt::endl;
        return 2;
    }
    Session session;
    if (!QTest::qWaitForWindowExposed(&session.window) || !found->second(session))
        return 1;
    // Let the last changes paint.
    QTest::qWait(100);
    if (!session.window.grab().save(file, "PNG")) {
        err() << "screenshots: cannot write " << file << Qt::endl;
        return 1;
    }
    return 0;
}

// A picture of the window has the window's size and is no flat area: many
// colours, none of them covering nearly everything.
int check(const QString &size, const QStringList &files)
{
    const QStringList parts = size.split(QLatin1Char('x'));
    const QSize expected = parts.size() == 2 ? QSize(parts.at(0).toInt(), parts.at(1).toInt()) : QSize();
    if (expected.isEmpty()) {
        err() << "screenshots: the size is WIDTHxHEIGHT, not " << size << Qt::endl;
        return 2;
    }
    int failures = 0;
    for (const QString &file : files) {
        const QImage image(file);
        QString problem;
        if (image.isNull()) {
            problem = QStringLiteral("not a readable image");
        } else if (image.size() != expected) {
            problem = QStringLiteral("%1x%2, not %3").arg(image.width()).arg(image.height()).arg(size);
        } else {
            QHash<QRgb, qint64> counts;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x)
                    ++counts[image.pixel(x, y)];
            }
            qint64 largest = 0;
            for (const qint64 count : std::as_const(counts))
                largest = qMax(largest, count);
            const qint64 pixels = qint64(image.width()) * image.height();
            if (counts.size() < 64)
                problem = QStringLiteral("only %1 colours").arg(counts.size());
            else if (largest * 100 > pixels * 90)
                problem = QStringLiteral("one colour covers %1% of it").arg(largest * 100 / pixels);
        }
        if (problem.isEmpty()) {
            QTextStream(stdout) << file << ": ok" << Qt::endl;
        } else {
            err() << file << ": " << problem << Qt::endl;
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 4 && qstrcmp(argv[1], "check") == 0) {
        // Reading images needs no display.
        QCoreApplication app(argc, argv);
        const QStringList arguments = QCoreApplication::arguments();
        return check(arguments.at(2), arguments.mid(3));
    }
    if (argc == 4 && qstrcmp(argv[1], "render") == 0) {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("quorvel-desktop"));
        QApplication::setApplicationDisplayName(QStringLiteral("Quorvel"));
        const QStringList arguments = QApplication::arguments();
        return render(arguments.at(2), arguments.at(3));
    }
    err() << "usage: quorvel-desktop-screenshots render SCENE FILE.png\n"
             "       quorvel-desktop-screenshots check WIDTHxHEIGHT FILE.png...\n";
    return 2;
}
