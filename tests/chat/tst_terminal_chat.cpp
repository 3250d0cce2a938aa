// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The demo chat in a real terminal: tmux runs it on a pseudo-terminal of its
// own, the test types keys into it and reads the screen back.
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 24;
constexpr int kWaitMs = 30000;

// One tmux server, on a socket of its own, with the chat as its one pane.
class TmuxChat
{
public:
    ~TmuxChat()
    {
        if (m_started)
            tmux({"kill-server"});
    }

    bool start(const QString &folder, const QStringList &environment, const QStringList &options = {})
    {
        static int serial = 0;
        m_socket = QStringLiteral("quorvel-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++serial);
        const QString config = folder + "/tmux.conf";
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("set -g status off\nset -g default-terminal screen\n");
        file.close();
        m_config = config;

        QStringList arguments {"new-session", "-d", "-s", "chat", "-x", QString::number(kColumns), "-y",
            QString::number(kRows), "-c", folder};
        // The ctest settings would show the library's debug lines.
        for (const QString &setting :
            QStringList {"HOME=" + folder, "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                "QT_LOGGING_RULES=", "QUORVEL_EMULATOR_JOURNAL=", "QUORVEL_EMULATOR_FAULTS="}
                + environment)
            arguments << "-e" << setting;
        // The shell notes how the chat ended and keeps the pane, so that its
        // last screen can be read; a test killed on its timeout leaves
        // nothing running for long.
        arguments << "sh"
                  << "-c"
                  << "timeout --foreground 300 \"$0\" \"$@\"; echo \"exit status $?\"; exec sleep 300"
                  << QStringLiteral(QUORVEL_CHAT) << "--downloads" << folder + "/downloads" << options;
        m_started = true;
        bool ok = false;
        tmux(arguments, &ok);
        return ok;
    }

    void type(const QString &text) { tmux({"send-keys", "-t", "chat", "-l", text}); }
    void press(const QStringList &keys) { tmux(QStringList {"send-keys", "-t", "chat"} + keys); }

    // The screen's rows, without the empty ones at the bottom.
    QStringList screen()
    {
        QStringList rows = QString::fromUtf8(tmux({"capture-pane", "-p", "-t", "chat"})).split('\n');
        while (!rows.isEmpty() && rows.last().trimmed().isEmpty())
            rows.removeLast();
        return rows;
    }

    QPoint cursor()
    {
        const QStringList xy
            = QString::fromUtf8(tmux({"display-message", "-p", "-t", "chat", "#{cursor_x} #{cursor_y}"}))
                  .trimmed()
                  .split(' ');
        return xy.size() == 2 ? QPoint(xy[0].toInt(), xy[1].toInt()) : QPoint(-1, -1);
    }

private:
    QByteArray tmux(const QStringList &arguments, bool *ok = nullptr)
    {
        QProcess process;
        process.start("tmux", QStringList {"-L", m_socket, "-f", m_config} + arguments);
        const bool finished = process.waitForFinished(kWaitMs);
        if (ok)
            *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        return process.readAllStandardOutput();
    }

    QString m_socket;
    QString m_config = "/dev/null";
    bool m_started = false;
};

// The rows that the prompt and a typed text take, wrapped as a terminal does.
QStringList wrapped(const QString &line)
{
    QStringList rows;
    for (int start = 0; start < line.size(); start += kColumns)
        rows.append(line.mid(start, kColumns));
    return rows;
}

const QStringList kLoggedIn {"> login alice", "Login ok"};

} // namespace

class TestTerminalChat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void arrivingLinesLeaveTheTypedLineWhole_data();
    void arrivingLinesLeaveTheTypedLineWhole();
    void upRecallsTheLastCommand();
    void ctrlDEndsAfterTheHalfTypedLine();
    void emulatorNoticesGoAboveThePrompt();

private:
    // Starts the chat and logs alice in.
    void startChat(TmuxChat *chat, const QStringList &environment = {});

    QTemporaryDir m_dir;
};

void TestTerminalChat::initTestCase()
{
    if (QStandardPaths::findExecutable("tmux").isEmpty()) {
        if (qEnvironmentVariableIsSet("CI"))
            QFAIL("tmux is missing (scripts/install-deps.sh installs it)");
        QSKIP("tmux is not installed");
    }
    QVERIFY(m_dir.isValid());
}

void TestTerminalChat::startChat(TmuxChat *chat, const QStringList &environment)
{
    const QString folder = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + "-"
        + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(chat->start(folder, environment));
    // Keys typed before libedit has the terminal would be echoed by it.
    QTRY_COMPARE_WITH_TIMEOUT(chat->screen(), QStringList {">"}, kWaitMs);
    chat->type("login alice");
    chat->press({"Enter"});
    QTRY_COMPARE_WITH_TIMEOUT(chat->screen().mid(0, 2), kLoggedIn, kWaitMs);
}

void TestTerminalChat::arrivingLinesLeaveTheTypedLineWhole_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("cursor"); // in the typed text

    const QString longText = "send echo " + QString("a long line ").repeated(10) + "end";
    QTest::newRow("short") << "send echo hal" << QStringList() << 13;
    QTest::newRow("over two rows") << longText << QStringList() << longText.size();
    QTest::newRow("cursor moved back") << longText << QStringList {"C-a", "M-f"} << 4;
    // The cursor waits at the start of the next row.
    QTest::newRow("to a row's end") << "send echo " + QString(kColumns - 12, 'x') << QStringList()
                                    << kColumns - 2;
}

// The answer to a send arrives while the next line is being typed: it is
// shown above, and the prompt, the typed text and the cursor stay whole.
void TestTerminalChat::arrivingLinesLeaveTheTypedLineWhole()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, keys);
    QFETCH(int, cursor);

    TmuxChat chat;
    // Time enough to type before the answer.
    startChat(&chat, {"QUORVEL_EMULATOR_LATENCY=SendMsg:2500"});
    if (QTest::currentTestFailed())
        return;
    chat.type("send echo hi");
    chat.press({"Enter"});
    chat.type(typed);
    if (!keys.isEmpty())
        chat.press(keys);
    const QStringList typing = wrapped("> " + typed);
    const QPoint typedCursor((2 + cursor) % kColumns, (2 + cursor) / kColumns);
    QTRY_COMPARE_WITH_TIMEOUT(chat.screen().mid(3), typing, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(chat.cursor(), typedCursor + QPoint(0, 3), kWaitMs);
    QVERIFY2(!chat.screen().contains("C2C ok"), "the answer came before the typing was done");

    const QStringList answered = kLoggedIn
        + QStringList {"> send echo hi", "C2C ok", "new message 0", "type = <1>", "message from echo: hi"};
    QTRY_COMPARE_WITH_TIMEOUT(chat.screen(), answered + typing, kWaitMs);
    QCOMPARE(chat.cursor(), typedCursor + QPoint(0, answered.size()));
}

void TestTerminalChat::upRecallsTheLastCommand()
{
    TmuxChat chat;
    startChat(&chat);
    if (QTest::currentTestFailed())
        return;
    chat.type("send echo one");
    chat.press({"Enter"});
    const QStringList sent = kLoggedIn
        + QStringList {"> send echo one", "C2C ok", "new message 0", "type = <1>", "message from echo: one"};
    QTRY_COMPARE_WITH_TIMEOUT(chat.screen(), sent + QStringList {">"}, kWaitMs);

    chat.press({"Up"});
    QTRY_COMPARE_WITH_TIMEOUT(chat.screen(), sent + QStringList {"> send echo one"}, kWaitMs);
    QCOMPARE(chat.cursor(), QPoint(15, sent.size()));
    chat.press({"Enter"});
    const QStringList again = sent
        + QStringList {"> send echo one", "C2C ok", "new message 1", "type = <1>", "message from echo: one"};
    QTRY_COMPARE_WITH_TIMEOUT(chat.screen(), again + QStringList {">"}, kWaitMs);

    // A repeated line is kept once: two steps back is the log-in.
    chat.press({"Up", "Up"});
    QTRY_COMPARE_WITH_TIMEOUT(chat.screen(), again + QStringList {"> login alice"}, kWaitMs);
}

// Ctrl-D runs the half-typed line and ends the input: the chat logs out
// and leaves no prompt behind.
void TestTerminalChat::ctrlDEndsAfterTheHalfTypedLine()
{
    TmuxChat chat;
    startChat(&chat);
    if (QTest::currentTestFailed())
        return;
    chat.type("send echo bye");
    chat.press({"C-d"});
    QTRY_COMPARE_WITH_TIMEOUT(chat.screen(),
        (kLoggedIn
            + QStringList {"> send echo bye", "C2C ok", "new message 0", "type = <1>",
                "message from echo: bye", "Logout ok", "exit status 0"}),
        kWaitMs);
}

// The emulator names an unreachable shared service on standard error, from
// its own thread: that line too goes above the half-typed one.
void TestTerminalChat::emulatorNoticesGoAboveThePrompt()
{
    const QString folder = m_dir.filePath("notices");
    QVERIFY(QDir().mkpath(folder));
    const QString url = "unix:///nonexistent/quorvel.sock";
    TmuxChat chat;
    QVERIFY(chat.start(folder, {"QUORVEL_EMULATOR_LATENCY=TIMLogin:2500"}, {"--service", url}));
    QTRY_COMPARE_WITH_TIMEOUT(chat.screen(), QStringList {">"}, kWaitMs);
    chat.type("login alice");
    chat.press({"Enter"});
    chat.type("send echo hal");
    QTRY_COMPARE_WITH_TIMEOUT(chat.screen(), (QStringList {"> login alice", "> send echo hal"}), kWaitMs);

    const QStringList notice = wrapped(
        "libtim emulator: the shared service at " + url + " is unreachable; requests fail with 70015");
    const QString failure = "Login failed (code 70015: service unavailable)";
    // The two come from different threads, in either order.
    const QStringList noticeFirst
        = QStringList {"> login alice"} + notice + QStringList {failure, "> send echo hal"};
    const QStringList failureFirst
        = QStringList {"> login alice", failure} + notice + QStringList {"> send echo hal"};
    QTRY_VERIFY2_WITH_TIMEOUT(chat.screen() == noticeFirst || chat.screen() == failureFirst,
        "the screen never showed both the notice and the failure", kWaitMs);
    QCOMPARE(chat.cursor(), QPoint(15, noticeFirst.size() - 1));
}

QTEST_GUILESS_MAIN(TestTerminalChat)
#include "tst_terminal_chat.moc"
