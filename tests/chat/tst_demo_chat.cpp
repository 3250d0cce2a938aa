// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The demo chat run as a host application would be: a script on its standard
// input, the transcript on its standard output.
#include "redis_server.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

namespace {

// Runs the chat program as a child process and compares its transcript with the lines expected.
// Most tests make a temporary folder, pass a whole script to runChat and check the Run it returns,
// often after withoutTrace has removed the library's own lines. Settings for the emulator travel
// as environment variables, which is how delays and failures are brought about. A Run keeps its
// exit code of -1 and stays empty if the chat did not start, did not end in time or crashed, so
// callers check the exit code first.
struct Run {
    int exitCode = -1;
    QByteArray output; // standard output as written
    QStringList lines; // all of it, line by line
};

// Blocks until the chat has ended. Each entry of environment has the form NAME=VALUE and is
// applied last, so it can replace an inherited variable or the journal's path.
Run runChat(const QString &folder, const QStringList &arguments, const QByteArray &script,
    const QStringList &environment = {})
{
    QProcess chat;
    chat.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORVEL_EMULATOR_JOURNAL", folder + "/journal.txt");
    // Only the first '=' separates name from value; later ones stay in the value, since section()
    // from 1 takes all the rest.
    for (const QString &setting : environment)
        env.insert(setting.section('=', 0, 0), setting.section('=', 1));
    chat.setProcessEnvironment(env);
    chat.start(QStringLiteral(QUORVEL_CHAT), arguments);
    Run run;
    if (!chat.waitForStarted(30000))
        return run;
    chat.write(script);
    // Ends the chat's input once the script has been written. A script without an exit command
    // relies on this to finish.
    chat.closeWriteChannel();
    // When the time runs out, the chat is still running here; the QProcess destructor kills it on
    // return.
    if (!chat.waitForFinished(60000) || chat.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = chat.exitCode();
    run.output = chat.readAllStandardOutput();
    run.lines = QString::fromLocal8Bit(run.output).split('\n');
    // Output that ends in a newline splits into one empty string too many: "a\n" gives "a" and "".
    // Empty output gives a single "", so last() is valid and the list ends up empty. Other blank
    // lines are kept and would show up in a comparison.
    if (run.lines.last().isEmpty())
        run.lines.removeLast();
    return run;
}

// The lines without the library's own trace of received messages.
QStringList withoutTrace(const QStringList &lines)
{
    // Anchored at both ends, so "new message 3" is dropped but "message from echo: new message 3"
    // stays.
    static const QRegularExpression trace(QStringLiteral("^(new message \\d+|type = <\\d+>)$"));
    QStringList rest;
    for (const QString &line : lines) {
        if (!trace.match(line).hasMatch())
            rest.append(line);
    }
    return rest;
}

// A failed check here returns only from this helper. The failure is recorded, but the calling test
// goes on. The file is closed on return, so its bytes are on disk before a chat is started.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// A file that cannot be opened yields a marker instead of empty bytes, so it cannot pass for an
// empty file in a comparison.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TestDemoChat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sessionOnTheEmulator();
    void exitLogsOutAndIgnoresTheRest();
    void sharedServiceSessions_data();
    void sharedServiceSessions();
    void announcedFilesEndBeforeTheLogOut_data();
    void announcedFilesEndBeforeTheLogOut();
    void timeoutBoundsEveryWait();
    void errorsCarryTheEmulatorsDescription_data();
    void errorsCarryTheEmulatorsDescription();
    void outsideTextIsShownEscaped();
    void traceLinesStayWholeAndInPlace();
    void rejectsABadTimeout_data();
    void rejectsABadTimeout();
    void helpDocumentsCommandsAndOptions();
};

void TestDemoChat::sessionOnTheEmulator()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The length is given because the bytes contain a NUL, at which a plain literal would be cut
    // off after "binary". The 14 comes back in the "received file" lines below.
    const QByteArray bytes("binary\x00\xff\r\n end", 14);
    writeFile(dir.filePath("data.bin"), bytes);
    // The folder has to exist for "nested/../data.bin" to resolve to the file when it is sent.
    QVERIFY(QDir(dir.path()).mkdir("nested"));
    const QString downloads = dir.filePath("downloads");

    // There is no exit command. The kick has already ended the second log-in when the input ends,
    // so the transcript closes with the failed send and not with "Logout ok".
    const QByteArray script = "login alice\n"
                              "send echo hello there\n"
                              "create team\n"
                              "members team\n"
                              "join lobby\n"
                              "gsend lobby hi all\n"
                              "file echo data.bin\n"
                              "members lobby\n"
                              "file echo nested/../data.bin\n"
                              "members team\n"
                              "frobnicate\n"
                              "send\n"
                              "logout\n"
                              "send echo anyone?\n"
                              "login alice\n"
                              "kick\n"
                              "send echo still there?\n"; // then the end of input
    const Run run = runChat(dir.path(), {"--downloads", downloads}, script);
    QCOMPARE(run.exitCode, 0);

    // Downloads finish while later commands run; where their lines fall
    // among the others is the service's timing.
    QStringList files;
    // Sorting the lines into two lists keeps the order within each, so both can be compared
    // exactly although their interleaving varies.
    QStringList others;
    for (const QString &line : withoutTrace(run.lines))
        (line.startsWith("received file ") ? files : others).append(line);
    const QStringList expected {
        "Login ok",
        "C2C ok",
        "message from echo: hello there",
        "CreateGroup ok",
        "MemberList ok: alice",
        "JoinGroup ok",
        "C2G ok",
        "message from lobby: hi all",
        "C2CFile ok",
        "message from echo: echo", // a file is announced with the sender in both places
        "MemberList ok: echo, alice",
        "C2CFile ok",
        "message from echo: echo",
        "MemberList ok: alice",
        "unknown command \"frobnicate\"; type help for the commands",
        "usage: send PEER TEXT",
        "Logout ok",
        "C2C failed (code 70003: not logged in)",
        "Login ok",
        "forced offline: kicked by the emulator",
        "C2C failed (code 70003: not logged in)",
    };
    QCOMPARE(others, expected);

    // The sender's name climbs out of its folder; the copy stays in the
    // downloads folder, beside the first under a numbered name.
    const QString first = downloads + "/data.bin";
    const QString second = downloads + "/data (1).bin";
    // Both downloads want the name data.bin. The second finds it taken and gets " (1)" before the
    // extension.
    QCOMPARE(files,
        (QStringList {"received file \"data.bin\" (14 bytes), saved as " + first,
            "received file \"nested/../data.bin\" (14 bytes), saved as " + second}));
    QCOMPARE(contentOf(first), bytes);
    QCOMPARE(contentOf(second), bytes);
    // The listing is sorted by name, and a space sorts before a dot. Comparing the whole list also
    // shows that nothing else was left in the folder.
    QCOMPARE(QDir(downloads).entryList(QDir::Files), (QStringList {"data (1).bin", "data.bin"}));
}

void TestDemoChat::exitLogsOutAndIgnoresTheRest()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    // The send after exit must leave no line in the transcript, neither an outcome nor a failure.
    const Run run = runChat(
        dir.path(), {"--downloads", dir.filePath("downloads")}, "login bob\nexit\nsend echo never sent\n");
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(withoutTrace(run.lines), (QStringList {"Login ok", "Logout ok"}));

    // Keeps the first word of each journal line if it is one of four operations. SendMsg is among
    // them so that a request from the line after exit would show up in the comparison.
    QStringList requests;
    for (const QString &line : QString::fromUtf8(contentOf(dir.filePath("journal.txt"))).split('\n')) {
        const QString operation = line.section(' ', 0, 0);
        if (QStringList {"TIMLogin", "TIMLogout", "SendMsg", "TIMUninit"}.contains(operation))
            requests.append(operation);
    }
    // uninitIM, then the facade's own shutdown when the library unloads.
    QCOMPARE(requests, (QStringList {"TIMLogin", "TIMLogout", "TIMUninit", "TIMUninit"}));
}

void TestDemoChat::sharedServiceSessions_data()
{
    // Values for these columns are wrapped in QByteArray, since a bare literal would be stored as
    // a QString and not match the column's type.
    QTest::addColumn<QByteArray>("before"); // bob's script, run to its end first
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QStringList>("expected");

    // A long service delay: the messages kept for alice reach her well
    // after her log-in's outcome, and the exit waits for them.
    QTest::newRow("exit waits for the messages kept")
        << QByteArray("login bob\nsend alice one\nsend alice two\n") << QByteArray("login alice\nexit\n")
        << QStringList {"Login ok", "message from bob: one", "message from bob: two", "Logout ok"};
    // The notice comes back through Redis, after the kick's own command.
    QTest::newRow("a kick's notice comes before the next outcome")
        << QByteArray() << QByteArray("login alice\nkick\nsend echo still there?\n")
        << QStringList {"Login ok", "forced offline: kicked by the emulator",
               "C2C failed (code 70003: not logged in)"};
}

void TestDemoChat::sharedServiceSessions()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, script);
    QFETCH(QStringList, expected);

    RedisServer redis;
    QUORVEL_START_REDIS(redis);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Both runs get the same list and so meet in one namespace; the random part keeps each row's
    // data apart from that of other rows and runs.
    const QStringList shared {"QUORVEL_EMULATOR_SERVICE=" + redis.url(),
        "QUORVEL_EMULATOR_NAMESPACE=chat-" + QUuid::createUuid().toString(QUuid::WithoutBraces)};
    const QStringList arguments {"--downloads", dir.filePath("downloads")};
    // Bob's run has ended before alice's begins, so his messages must be kept by the service until
    // she logs in. An empty script means that the row needs no earlier run.
    if (!before.isEmpty())
        QCOMPARE(runChat(dir.path(), arguments, before, shared).exitCode, 0);

    // The delay applies to this run only; the one before it goes without.
    const Run run
        = runChat(dir.path(), arguments, script, shared + QStringList {"QUORVEL_EMULATOR_DELAY_MS=400"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(withoutTrace(run.lines), expected);
}

void TestDemoChat::announcedFilesEndBeforeTheLogOut_data()
{
    QTest::addColumn<QByteArray>("end");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("ending");
    QTest::addColumn<bool>("saved");

    // The path is left as %1 because the temporary folder is made later, in the test itself. The
    // 11 bytes are the text "hello there" that the test writes.
    const QStringList saved {
        "message from echo: echo", "received file \"note.txt\" (11 bytes), saved as %1", "Logout ok"};
    QTest::newRow("exit") << QByteArray("exit\n") << QStringList() << saved << true;
    QTest::newRow("end of input") << QByteArray() << QStringList() << saved << true;
    // The ending is the same as without the latency: the log-out still comes after the file has
    // been saved.
    QTest::newRow("a slow download") << QByteArray("exit\n")
                                     << QStringList {"QUORVEL_EMULATOR_LATENCY=GetFileFromFileElem:300"}
                                     << saved << true;
    // The fault carries the text "disk full", but the line expected shows only the code. Compare
    // the next row, where the emulator's own code 70006 is followed by a description.
    QTest::newRow("a failed download, another's code")
        << QByteArray("exit\n")
        << QStringList {"QUORVEL_EMULATOR_FAULTS=GetFileFromFileElem:1:6014:disk full"}
        << QStringList {"message from echo: echo", "ReceiveFile failed (code 6014)", "Logout ok"} << false;
    QTest::newRow("a failed download, the emulator's code")
        << QByteArray() << QStringList {"QUORVEL_EMULATOR_FAULTS=GetFileFromFileElem:1:70006"}
        << QStringList {"message from echo: echo", "ReceiveFile failed (code 70006: invalid request)",
               "Logout ok"}
        << false;
}

// The chat logs out only once the file that echo sends back has arrived,
// although its message is still on its way when the send's outcome comes.
void TestDemoChat::announcedFilesEndBeforeTheLogOut()
{
    QFETCH(QByteArray, end);
    QFETCH(QStringList, environment);
    QFETCH(QStringList, ending);
    QFETCH(bool, saved);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeFile(dir.filePath("note.txt"), "hello there");
    const QString downloads = dir.filePath("downloads");

    const QByteArray script = "login alice\nfile echo note.txt\n" + end;
    // After an exit, one more send is added to show that it is ignored. The rows that finish by
    // end of input get nothing more, as a further line would simply be run.
    const Run run = runChat(dir.path(), {"--downloads", downloads},
        end.isEmpty() ? script : script + "send echo never sent\n", environment);
    QCOMPARE(run.exitCode, 0);
    QStringList expected {"Login ok", "C2CFile ok"};
    // arg() is called only on lines that hold the placeholder; on others it would print a warning.
    for (const QString &line : std::as_const(ending))
        expected.append(line.contains("%1") ? line.arg(downloads + "/note.txt") : line);
    QCOMPARE(withoutTrace(run.lines), expected);
    // A failed download must not leave a file under the final name either.
    QCOMPARE(QFile::exists(downloads + "/note.txt"), saved);
}

// One --timeout bounds each command's wait and the wait for files at the
// end; what is still pending then is failed by the shutdown, and shown.
void TestDemoChat::timeoutBoundsEveryWait()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeFile(dir.filePath("note.txt"), "hello there");

    // The members command gives up after one second and the chat moves on. At the end of input it
    // waits another second for the download, then logs out with both requests still pending.
    const Run run = runChat(dir.path(), {"--downloads", dir.filePath("downloads"), "--timeout", "1"},
        "login alice\nfile echo note.txt\nmembers lobby\n",
        {"QUORVEL_EMULATOR_LATENCY=GetFileFromFileElem:60000;TIMGetGroupMembers:60000"});
    QCOMPARE(run.exitCode, 0);
    QStringList lines = withoutTrace(run.lines);
    // These six lines have a fixed order. If there are fewer, mid() returns a shorter list and the
    // comparison fails without reading past the end.
    QCOMPARE(lines.mid(0, 6),
        (QStringList {"Login ok", "C2CFile ok", "message from echo: echo",
            "MemberList: no outcome within 1 s", "download of \"note.txt\" not finished within 1 s",
            "Logout ok"}));
    // The shutdown fails the two in the order they were asked for, which is
    // the service's timing.
    lines = lines.mid(6);
    // Sorting puts "MemberList" before "ReceiveFile" whichever came first. Since all remaining
    // lines are compared, an extra one would fail the test.
    lines.sort();
    QCOMPARE(lines,
        (QStringList {"MemberList failed (code 70001: SDK shut down)",
            "ReceiveFile failed (code 70001: SDK shut down)"}));
}

void TestDemoChat::errorsCarryTheEmulatorsDescription_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("not logged in") << QByteArray("send echo hi\n") << QStringList()
                                   << "C2C failed (code 70003: not logged in)";
    QTest::newRow("no such group") << QByteArray("login alice\njoin nowhere\n") << QStringList()
                                   << "JoinGroup failed (code 70009: no such group)";
    // The first join succeeds; the outcome looked for belongs to the second.
    QTest::newRow("already a member") << QByteArray("login alice\njoin lobby\njoin lobby\n") << QStringList()
                                      << "JoinGroup failed (code 70011: already a member)";
    // No file of this name is created in the test's folder, so the send itself fails.
    QTest::newRow("unreadable file") << QByteArray("login alice\nfile echo missing.txt\n") << QStringList()
                                     << "C2CFile failed (code 70008: cannot read file)";
    // The description given with the fault is not shown, because the code is not one of the
    // emulator's.
    QTest::newRow("another's code, with a description")
        << QByteArray("login alice\nsend echo hi\n")
        << QStringList {"QUORVEL_EMULATOR_FAULTS=SendMsg:1:6014:network down"} << "C2C failed (code 6014)";
    QTest::newRow("another's code, without")
        << QByteArray("login alice\ngsend lobby hi\n") << QStringList {"QUORVEL_EMULATOR_FAULTS=SendMsg:1:-3"}
        << "C2G failed (code -3)";
}

void TestDemoChat::errorsCarryTheEmulatorsDescription()
{
    QFETCH(QByteArray, script);
    QFETCH(QStringList, environment);
    QFETCH(QString, outcome);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Run run = runChat(dir.path(), {"--downloads", dir.filePath("downloads")}, script, environment);
    // A command that fails does not change the exit code; the chat still ends with 0.
    QCOMPARE(run.exitCode, 0);
    const QStringList lines = withoutTrace(run.lines);
    // Looks for one line only, since the rows differ in what comes before and after it. On failure
    // the whole transcript is printed.
    QVERIFY2(lines.contains(outcome), qPrintable(lines.join('\n')));
}

// Peers' texts, identifiers and file names never reach the terminal with
// their control characters.
void TestDemoChat::outsideTextIsShownEscaped()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The name holds a real escape character, which the file system accepts, so both the name
    // shown and the name saved can be checked.
    writeFile(dir.filePath("a\x1b[2Jb.txt"), "x");
    const QString downloads = dir.filePath("downloads");

    // Some literals are split right after a hex escape because it takes in every hex digit that
    // follows: "\x07e" would be the single character 0x7e, not a bell and an "e". The same goes
    // for "\x9b" and "c".
    const Run run = runChat(dir.path(), {"--downloads", downloads},
        "fr\x1b[Ab\n"
        "login m\x07"
        "e\n"
        "send m\x07"
        "e red \x1b[31malert\x1b[0m\tdone\xc2\x9b"
        "c\n"
        "custom echo a\rb\n"
        "file echo a\x1b[2Jb.txt\n");
    QCOMPARE(run.exitCode, 0);
    // Alice's place is taken by a user whose name holds a bell and who writes to herself, so the
    // name comes back as a sender. Tab and carriage return appear as \t and \r, the others in hex;
    // the two UTF-8 bytes c2 9b are one character and appear as \x9b. In the saved file's name,
    // the escape character becomes an underscore.
    const QStringList expected {
        "unknown command \"fr\\x1b[Ab\"; type help for the commands",
        "Login ok",
        "C2C ok",
        "message from m\\x07e: red \\x1b[31malert\\x1b[0m\\tdone\\x9bc",
        "C2C ok",
        "message from echo: a\\rb",
        "C2CFile ok",
        "message from echo: echo",
        "received file \"a\\x1b[2Jb.txt\" (1 bytes), saved as " + downloads + "/a_[2Jb.txt",
        "Logout ok",
    };
    QCOMPARE(withoutTrace(run.lines), expected);
    // Searches the raw output, which includes the trace lines that the comparison above leaves
    // out. On failure the message is the character's code, such as 27 for escape.
    for (const char control : {'\x1b', '\x07', '\r', '\t'})
        QVERIFY2(!run.output.contains(control), QByteArray::number(control).constData());
    QVERIFY(!run.output.contains("\xc2\x9b")); // C1 CSI, in UTF-8
}

// The library prints its trace from the SDK's threads; each line reaches
// the output whole and before the message it belongs to.
void TestDemoChat::traceLinesStayWholeAndInPlace()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    constexpr int kMessages = 300;
    QByteArray script = "login alice\n";
    QStringList expected {"Login ok"};
    for (int i = 0; i < kMessages; ++i) {
        // The filler grows from 1 to 50 letters and then starts again: message 49 has 50 of them,
        // message 50 has one.
        const QString text = QString("message %1 %2").arg(i).arg(QString(i % 50 + 1, 'x'));
        script += "send echo " + text.toUtf8() + '\n';
        // Each send yields these four lines in this order. The trace counts received messages from
        // 0, and the echoes are the only ones alice gets, so its number equals i.
        expected << "C2C ok" << QString("new message %1").arg(i) << "type = <1>"
                 << "message from echo: " + text;
    }
    expected << "Logout ok";

    const Run run = runChat(dir.path(), {"--downloads", dir.filePath("downloads")}, script);
    QCOMPARE(run.exitCode, 0);
    // The lines are compared unfiltered, trace included: 1 for the log-in, 4 for each of 300
    // messages and 1 for the log-out, 1202 in all. A torn or misplaced line breaks the match.
    QCOMPARE(run.lines, expected);
}

void TestDemoChat::rejectsABadTimeout_data()
{
    QTest::addColumn<QString>("timeout");

    QTest::newRow("zero") << "0";
    QTest::newRow("negative") << "-1";
    QTest::newRow("not a number") << "soon";
    // This one is a valid number, but above the limit of 86400 seconds.
    QTest::newRow("too long") << "1e9";
}

void TestDemoChat::rejectsABadTimeout()
{
    QFETCH(QString, timeout);

    // Started directly because runChat does not hand back standard error. The input is left open,
    // so the chat has to refuse the option without waiting for a script to end.
    QProcess chat;
    chat.start(QStringLiteral(QUORVEL_CHAT), {"--timeout", timeout});
    QVERIFY(chat.waitForFinished(30000));
    QCOMPARE(chat.exitCode(), 2);
    // The whole of standard error is compared, so nothing may be printed beside this one message.
    QCOMPARE(chat.readAllStandardError(),
        QByteArray("quorvel-chat: --timeout takes a number of seconds, more than 0 and up to 86400\n"));
}

void TestDemoChat::helpDocumentsCommandsAndOptions()
{
    QProcess chat;
    chat.start(QStringLiteral(QUORVEL_CHAT), {"--help"});
    QVERIFY(chat.waitForFinished(30000));
    QCOMPARE(chat.exitCode(), 0);
    const QString help = QString::fromLocal8Bit(chat.readAllStandardOutput());
    // Each phrase has to appear unbroken, so a line wrapped in the middle of one in the help text
    // fails the test. The failure message is the phrase that was not found.
    for (const char *expected : {"login ID [SIGNATURE]", "logout", "send PEER TEXT", "gsend GROUP TEXT",
             "custom PEER DATA", "gcustom GROUP DATA", "file PEER PATH", "gfile GROUP PATH", "create GROUP",
             "join GROUP", "quit GROUP", "members GROUP", "kick", "help", "exit", "--downloads <folder>",
             "--timeout <seconds>", "--verbose", "Ctrl-D",
             "unless QUORVEL_EMULATOR_SECRET is set, then one from quorvel-emulator sign"})
        QVERIFY2(help.contains(QLatin1String(expected)), expected);
}

QTEST_GUILESS_MAIN(TestDemoChat)
#include "tst_demo_chat.moc"
