// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// quorvel-quick's window, loaded as main() loads it, driven by clicks and
// key presses through a whole session on the embedded emulator: at the
// size of a desktop window and at a phone's.
#include "quick_app.h"
#include "quick_driver.h"

#include <QFile>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

class QuickTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void session_data();
    void session();
    void programStarts();
};

void QuickTest::session_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("user");
    // One user a row: the embedded service keeps its groups between rows.
    QTest::newRow("desktop") << QSize(1280, 800) << QStringLiteral("alice");
    QTest::newRow("phone") << QSize(360, 640) << QStringLiteral("bob");
}

void QuickTest::session()
{
    QFETCH(QSize, size);
    QFETCH(QString, user);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral(QUORVEL_QML_BUILD_DIR));
    QuickAppSettings settings;
    settings.downloadFolder = folder.filePath(QStringLiteral("downloads"));
    QQuickWindow *window = loadQuickApp(&engine, settings);
    QVERIFY2(window, "the window did not load");
    window->resize(size);
    QuickDriver driver(window);
    QVERIFY(driver.waitFor([window] { return window->isExposed(); }, QStringLiteral("the window on screen")));

    // Refused, then signed in.
    QVERIFY(driver.type(QStringLiteral("user"), user));
    QVERIFY(driver.click(QStringLiteral("signIn")));
    QVERIFY(driver.waitFor([&] { return !driver.text(QStringLiteral("signInError")).isEmpty(); },
        QStringLiteral("the refusal of a sign-in without signature")));
    QCOMPARE(driver.text(QStringLiteral("signInError")),
        QStringLiteral(
            "The service refused the sign-in (code 70004: identifier and signature must not be empty)."));
    QVERIFY(driver.signIn(user, QStringLiteral("signature")));
    QVERIFY(driver.text(QStringLiteral("signedInUser")).contains(user));

    // A text to echo, sent, and its reply.
    QVERIFY(driver.openConversation(QStringLiteral("echo"), QStringLiteral("openChat")));
    QVERIFY(driver.say(QStringLiteral("hello from Qt Quick"), 2));
    QVERIFY(
        driver.waitFor([&] { return driver.text(QStringLiteral("messageState")) == QLatin1String("Sent"); },
            QStringLiteral("the state Sent")));
    QQuickItem *messages = driver.item(QStringLiteral("messages"));
    QCOMPARE(messages->property("count").toInt(), 2);

    // A file through the dialog; echo's copy is saved in the download folder.
    const QByteArray content = "a file for echo\n";
    QFile sent(folder.filePath(QStringLiteral("plan.txt")));
    QVERIFY(sent.open(QIODevice::WriteOnly) && sent.write(content) == content.size());
    sent.close();
    QVERIFY(driver.attach(sent.fileName(), 4));
    const QString saved = folder.filePath(QStringLiteral("downloads/plan.txt"));
    QCOMPARE(driver.text(QStringLiteral("filePath")), QStringLiteral("Saved as %1").arg(saved));
    QFile received(saved);
    QVERIFY2(received.open(QIODevice::ReadOnly), qPrintable(saved));
    QCOMPARE(received.readAll(), content);

    // A file not there yet fails; once it is, Retry sends it in its place.
    const QString later = folder.filePath(QStringLiteral("later.txt"));
    QVERIFY(driver.chooseFile(later));
    QQuickItem *failed = nullptr;
    QVERIFY(driver.waitFor(
        [&] {
            failed = driver.item(QStringLiteral("message:4"));
            QQuickItem *state = failed ? driver.item(QStringLiteral("messageState"), failed) : nullptr;
            return state && state->property("text").toString().startsWith(QLatin1String("Failed"));
        },
        QStringLiteral("the failed file")));
    QCOMPARE(driver.item(QStringLiteral("messageState"), failed)->property("text").toString(),
        QStringLiteral("Failed (code 70008: cannot read file)"));
    QFile laterFile(later);
    QVERIFY(laterFile.open(QIODevice::WriteOnly) && laterFile.write(content) == content.size());
    laterFile.close();
    QVERIFY(driver.click(QStringLiteral("retry"), failed));
    QVERIFY(driver.waitFor(
        [&] {
            return driver.item(QStringLiteral("messageState"), failed)->property("text")
                == QLatin1String("Sent");
        },
        QStringLiteral("the retried file sent")));
    QVERIFY(driver.waitFor([&] { return driver.count(QStringLiteral("messages")) == 6; },
        QStringLiteral("echo's copy of the retried file")));

    // A group that exists cannot be created again, and the user is told.
    if (size.width() < 1000 && !driver.item(QStringLiteral("target")))
        QVERIFY(driver.click(QStringLiteral("back")));
    QVERIFY(driver.type(QStringLiteral("target"), QStringLiteral("lobby")));
    QVERIFY(driver.click(QStringLiteral("createGroup")));
    QObject *notice = window->findChild<QObject *>(QStringLiteral("notice"));
    QVERIFY(notice);
    QVERIFY(driver.waitFor(
        [notice] { return notice->property("visible").toBool(); }, QStringLiteral("the notice")));
    QCOMPARE(notice->property("text").toString(),
        QStringLiteral("Could not create the group lobby (code 70010: group already exists)"));

    // A group of one's own, its members, and the way out of it.
    const QString room = QStringLiteral("room-") + user;
    QVERIFY(driver.openConversation(room, QStringLiteral("createGroup")));
    QCOMPARE(driver.text(QStringLiteral("conversationTitle")), QStringLiteral("Group %1").arg(room));
    if (size.width() < 1000)
        QVERIFY(driver.click(QStringLiteral("showMembers")));
    QVERIFY(driver.waitFor(
        [&] { return driver.count(QStringLiteral("members")) == 1; }, QStringLiteral("one member")));
    QVERIFY(driver.click(QStringLiteral("leaveGroup")));
    QVERIFY(driver.waitFor([&] { return !driver.text(QStringLiteral("conversationTitle")).endsWith(room); },
        QStringLiteral("the group gone")));

    // Signed in elsewhere: the banner with its reason, then signed in again
    // with the conversations kept.
    QVERIFY(driver.click(QStringLiteral("signInElsewhere")));
    QVERIFY(driver.waitFor(
        [&] { return driver.item(QStringLiteral("offlineBanner")); }, QStringLiteral("the offline banner")));
    QCOMPARE(driver.text(QStringLiteral("offlineReason")),
        QStringLiteral(
            "The service signed you out: kicked by the emulator. Nothing is sent or received until you "
            "sign in again."));
    QVERIFY(!driver.item(QStringLiteral("send")) || !driver.item(QStringLiteral("send"))->isEnabled());
    QVERIFY(driver.click(QStringLiteral("signInAgain")));
    QVERIFY(driver.waitFor(
        [&] { return !driver.item(QStringLiteral("offlineBanner")); }, QStringLiteral("the banner gone")));
    QVERIFY(driver.item(QStringLiteral("conversation:echo")) || driver.item(QStringLiteral("back")));

    QVERIFY(driver.click(QStringLiteral("signOut")));
    QVERIFY(driver.waitFor(
        [&] { return driver.item(QStringLiteral("signIn")); }, QStringLiteral("the sign-in form")));
}

void QuickTest::programStarts()
{
    // The program itself, as a user starts it: it loads its window and runs
    // until it is stopped.
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QML2_IMPORT_PATH"), QStringLiteral(QUORVEL_QML_BUILD_DIR));
    environment.insert(QStringLiteral("QML_IMPORT_PATH"), QStringLiteral(QUORVEL_QML_BUILD_DIR));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(QUORVEL_QUICK), {QStringLiteral("--user"), QStringLiteral("carol")});
    QVERIFY2(program.waitForStarted(10000), "quorvel-quick did not start");
    // A window that fails to load ends the program at once with 1.
    QVERIFY2(!program.waitForFinished(1500), "quorvel-quick ended on its own");
    program.terminate();
    QVERIFY2(program.waitForFinished(10000), "quorvel-quick did not end on SIGTERM");
}

QTEST_MAIN(QuickTest)
#include "tst_quorvel_quick.moc"
