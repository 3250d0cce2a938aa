// The demo chat run as a host application would be: a script on its standard
// input, the transcript on its standard output.
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Starts the chat program as a child process and compares its transcript, exit code, saved files
// and the emulator's journal with what a script should cause. runChat() hands over the whole
// script, waits for the program to end and returns its exit code and filtered output as a Run. An
// exit code left at -1 means that the program did not start, did not end in time or crashed, so a
// comparison with 0 catches all three.
struct Run {
    int exitCode = -1;
    QStringList lines; // without the library's own trace of received messages
};

// The folder is the program's working directory, so relative paths in the script are looked up
// there, and the journal is written beside them where the test can read it.
Run runChat(const QString &folder, const QStringList &arguments, const QByteArray &script)
{
    QProcess chat;
    chat.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORVEL_EMULATOR_JOURNAL", folder + "/journal.txt");
    chat.setProcessEnvironment(env);
    chat.start(QStringLiteral(QUORVEL_CHAT), arguments);
    Run run;
    if (!chat.waitForStarted(30000))
        return run;
    chat.write(script);
    // Closing the channel gives the program its end of input after the last script line. Without
    // it, a script that lacks an exit command would leave the chat waiting until the timeout.
    chat.closeWriteChannel();
    if (!chat.waitForFinished(60000) || chat.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = chat.exitCode();
    // Both ends are anchored, so only whole trace lines are dropped: "new message 3" and "type =
    // <0>" go, while "message from echo: hi" stays.
    static const QRegularExpression trace(QStringLiteral("^(new message \\d+|type = <\\d+>)$"));
    for (const QString &line :
        QString::fromLocal8Bit(chat.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        if (!trace.match(line).hasMatch())
            run.lines.append(line);
    }
    return run;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened from being taken for an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TestDemoChat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sessionOnTheEmulator();
    void exitLogsOutAndIgnoresTheRest();
    void helpDocumentsCommandsAndOptions();
};

void TestDemoChat::sessionOnTheEmulator()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The length is given because the text holds a NUL, at which a plain conversion would stop: 6
    // letters, NUL, 0xff, CR, LF and the 4 characters of " end" make 14. The line break would also
    // show up any translation of text.
    const QByteArray bytes("binary\x00\xff\r\n end", 14);
    {
        QFile file(dir.filePath("data.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The second file command names a path that passes through this folder, so it has to exist.
    QVERIFY(QDir(dir.path()).mkdir("nested"));
    const QString downloads = dir.filePath("downloads");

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
    // Unknown commands, missing arguments and refused sends are reported in the transcript but
    // leave the exit code at 0.
    QCOMPARE(run.exitCode, 0);

    // Downloads finish while later commands run; where their lines fall
    // among the others is the service's timing.
    QStringList files;
    QStringList others;
    // Splitting by prefix makes the test independent of how the two kinds interleave, while the
    // order within each list is still checked.
    for (const QString &line : std::as_const(run.lines))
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
        "C2C failed (code 70003)",
        "Login ok",
        "forced offline",
        "C2C failed (code 70003)",
    };
    QCOMPARE(others, expected);

    // The sender's name climbs out of its folder; the copy stays in the
    // downloads folder, beside the first under a numbered name.
    const QString first = downloads + "/data.bin";
    const QString second = downloads + "/data (1).bin";
    QCOMPARE(files,
        (QStringList {"received file \"data.bin\" (14 bytes), saved as " + first,
            "received file \"nested/../data.bin\" (14 bytes), saved as " + second}));
    QCOMPARE(contentOf(first), bytes);
    QCOMPARE(contentOf(second), bytes);
    // QDir sorts by name and a space comes before a dot, so the numbered copy is listed first. The
    // exact list also shows that nothing else was saved there.
    QCOMPARE(QDir(downloads).entryList(QDir::Files), (QStringList {"data (1).bin", "data.bin"}));
}

void TestDemoChat::exitLogsOutAndIgnoresTheRest()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    const Run run = runChat(
        dir.path(), {"--downloads", dir.filePath("downloads")}, "login bob\nexit\nsend echo never sent\n");
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.lines, (QStringList {"Login ok", "Logout ok"}));

    QStringList requests;
    // A journal line starts with the name of its operation, followed by a space. An unreadable
    // journal yields no known operation, so the comparison below fails.
    for (const QString &line : QString::fromUtf8(contentOf(dir.filePath("journal.txt"))).split('\n')) {
        const QString operation = line.section(' ', 0, 0);
        // SendMsg is among the names although none is expected: it would appear if the line after
        // exit were still carried out.
        if (QStringList {"TIMLogin", "TIMLogout", "SendMsg", "TIMUninit"}.contains(operation))
            requests.append(operation);
    }
    // uninitIM, then the facade's own shutdown when the library unloads.
    QCOMPARE(requests, (QStringList {"TIMLogin", "TIMLogout", "TIMUninit", "TIMUninit"}));
}

// Runs the program directly, since it needs no script and no journal: the option alone makes it
// print its help and end.
void TestDemoChat::helpDocumentsCommandsAndOptions()
{
    QProcess chat;
    chat.start(QStringLiteral(QUORVEL_CHAT), {"--help"});
    QVERIFY(chat.waitForFinished(30000));
    QCOMPARE(chat.exitCode(), 0);
    const QString help = QString::fromLocal8Bit(chat.readAllStandardOutput());
    // Each text must occur word for word, spacing included, and the failure message is the one
    // that is missing.
    for (const char *expected :
        {"login ID [SIGNATURE]", "logout", "send PEER TEXT", "gsend GROUP TEXT", "custom PEER DATA",
            "gcustom GROUP DATA", "file PEER PATH", "gfile GROUP PATH", "create GROUP", "join GROUP",
            "quit GROUP", "members GROUP", "kick", "help", "exit", "--downloads <folder>", "--verbose"})
        QVERIFY2(help.contains(QLatin1String(expected)), expected);
}

QTEST_GUILESS_MAIN(TestDemoChat)
#include "tst_demo_chat.moc"
