// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The desktop chat's window on the shared service, with quorvel-chat in
// another process as the other side: messages both ways, a file, and a
// sign-in of the same user elsewhere that raises the banner.
#include "chat_session.h"
#include "chat_window.h"
#include "child_process.h"
#include "emulator_menu.h"
#include "redis_server.h"
#include "window_driver.h"

#include <quorvel/quorvel_client.h>
#include <quorvel/quorvel_conversation_model.h>
#include <quorvel/quorvel_message_model.h>

#include <tim_emulator.h>

#include <QLineEdit>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace {

// Upper limit for each polled condition, in milliseconds. The QTRY macros return as soon as the
// condition holds, so a passing run does not wait this long.
constexpr int kWaitMs = 30000;

// Everything one case needs on the window's side. The order of the members matters: each is built
// from those above it, and destruction runs backwards, so the driver and window go before the
// session, the session before the client, and the download folder last.
struct Window {
    QTemporaryDir downloads;
    QuorvelClient client;
    ChatSession session {&client, downloads.path()};
    ChatWindow window {&session};
    WindowDriver driver {&window};

    Window()
    {
        addEmulatorMenu(&window);
        client.start();
        window.show();
    }
};

} // namespace

// The window runs in this process and quorvel-chat in a child, and they meet only through the
// Redis server and the namespace both are given. The server is started once; init() and cleanup()
// wrap each case with a new namespace and a new window, and chat() adds the second process where a
// case asks for it.
class TestDesktopShared : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void messagesGoBothWaysBetweenProcesses();
    void fileFromAnotherProcessIsSaved();
    void signInElsewhereShowsTheBanner();

private:
    // Returns null when the program does not start or the login is not confirmed, so callers check
    // the result before using it.
    std::unique_ptr<ChildProcess> chat(const QString &user);

    RedisServer m_redis;
    // Given both to the emulator in this process and to the child's environment; with different
    // values the two sides would not meet.
    QString m_nameSpace;
    std::unique_ptr<Window> m_window;
};

void TestDesktopShared::initTestCase()
{
    QUORVEL_START_REDIS(m_redis);
}

void TestDesktopShared::init()
{
    // Each case on a namespace of its own.
    m_nameSpace = QStringLiteral("desktop-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    timemu::reset();
    // The service has to be chosen before the Window is built, because its constructor starts the
    // client.
    QVERIFY(timemu::setService(m_redis.url().toStdString(), m_nameSpace.toStdString()));
    m_window = std::make_unique<Window>();
    QVERIFY(QTest::qWaitForWindowExposed(&m_window->window));
}

void TestDesktopShared::cleanup()
{
    // The window and its client go first, so the emulator is not reset under a running client.
    m_window.reset();
    timemu::reset();
}

std::unique_ptr<ChildProcess> TestDesktopShared::chat(const QString &user)
{
    auto process = std::make_unique<ChildProcess>(QStringLiteral(QUORVEL_CHAT),
        QStringList {QStringLiteral("--downloads"), m_window->downloads.filePath(QStringLiteral("chat"))},
        sharedEnvironment(m_redis.url(), m_nameSpace));
    if (!process->started())
        return nullptr;
    process->write("login " + user.toUtf8());
    return process->waitForLine(QStringLiteral("Login ok")) ? std::move(process) : nullptr;
}

void TestDesktopShared::messagesGoBothWaysBetweenProcesses()
{
    WindowDriver &driver = m_window->driver;
    QVERIFY(driver.signIn(QStringLiteral("alice")));
    auto bob = chat(QStringLiteral("bob"));
    QVERIFY(bob);

    bob->write("send alice hello from another process");
    QVERIFY(bob->waitForLine(QStringLiteral("C2C ok")));

    const QuorvelConversationModel *conversations = m_window->session.conversations();
    QTRY_COMPARE_WITH_TIMEOUT(conversations->indexOf(QStringLiteral("bob")), 0, kWaitMs);
    // Nothing is open in the window yet, so the message counts as unread until the click below
    // opens bob's conversation.
    QTRY_COMPARE_WITH_TIMEOUT(conversations->at(0).unread, 1, kWaitMs);
    QVERIFY(driver.clickRow(QStringLiteral("conversations"), 0));
    QVERIFY(driver.waitForMessage(QStringLiteral("bob"), QStringLiteral("hello from another process")));
    QCOMPARE(conversations->at(0).unread, 0);

    QVERIFY(driver.send(QStringLiteral("hello bob")));
    QVERIFY(bob->waitForLine(QStringLiteral("message from alice: hello bob")));
    const QuorvelMessageModel *messages = driver.messages();
    // Row 0 is bob's greeting and row 1 the reply. Its outcome arrives separately from bob's copy,
    // so it is polled for.
    QTRY_COMPARE_WITH_TIMEOUT(messages->at(1).state, QuorvelMessageModel::Sent, kWaitMs);
}

void TestDesktopShared::fileFromAnotherProcessIsSaved()
{
    WindowDriver &driver = m_window->driver;
    QVERIFY(driver.signIn(QStringLiteral("alice")));
    auto bob = chat(QStringLiteral("bob"));
    QVERIFY(bob);
    QTemporaryDir outgoing;
    const QString path = outgoing.filePath(QStringLiteral("notes.bin"));
    // The length is passed explicitly because the data holds a zero byte, where a plain C string
    // would end. Five letters, the zero and 0xff make 7 bytes, repeated to 140000.
    const QByteArray bytes = QByteArray("notes\0\xff", 7).repeated(20000);
    {
        // The block closes the file, which flushes it to disk before the other process is told to
        // read it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }

    bob->write("file alice " + path.toUtf8());
    QVERIFY(bob->waitForLine(QStringLiteral("C2CFile ok")));

    QVERIFY(driver.openConversation(QStringLiteral("bob")));
    const QuorvelMessageModel *messages = driver.messages();
    // The row can be there before its file has been saved, so a path is waited for and not just a
    // row.
    QTRY_VERIFY2_WITH_TIMEOUT(messages->rowCount() == 1 && !messages->at(0).filePath.isEmpty(),
        "the file from bob never arrived saved", kWaitMs);
    const QuorvelMessageModel::Message received = messages->at(0);
    QCOMPARE(received.fileName, QStringLiteral("notes.bin"));
    QCOMPARE(received.fileSize, qint64(bytes.size()));
    QFile saved(received.filePath);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), bytes);
    QCOMPARE(QFileInfo(received.filePath).absolutePath(), m_window->downloads.path());
}

void TestDesktopShared::signInElsewhereShowsTheBanner()
{
    WindowDriver &driver = m_window->driver;
    auto *banner = driver.find<QWidget>(QStringLiteral("offlineBanner"));
    QVERIFY(driver.signIn(QStringLiteral("alice")));
    // With a conversation open, the disabled message box checked further down is due to the forced
    // sign-out and not to an empty window.
    QVERIFY(driver.openConversation(QStringLiteral("echo")));

    auto elsewhere = chat(QStringLiteral("alice"));
    QVERIFY(elsewhere);

    QTRY_VERIFY2_WITH_TIMEOUT(banner->isVisible(), "the forced-offline banner never showed", kWaitMs);
    QVERIFY(!driver.find<QLineEdit>(QStringLiteral("compose"))->isEnabled());

    // Signing in again is a sign-in elsewhere for the other process.
    QVERIFY(driver.click(QStringLiteral("signInAgain")));
    QTRY_VERIFY2_WITH_TIMEOUT(!banner->isVisible(), "the forced-offline banner never went away", kWaitMs);
    QVERIFY(elsewhere->waitForLine(QStringLiteral("forced offline: signed in elsewhere")));
    QVERIFY(driver.send(QStringLiteral("back again")));
    QVERIFY(driver.waitForMessage(QStringLiteral("echo"), QStringLiteral("back again")));
}

QTEST_MAIN(TestDesktopShared)
#include "tst_desktop_shared.moc"
