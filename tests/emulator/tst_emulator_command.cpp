// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The command quorvel-emulator's own behaviour: help, and one clear line with
// a non-zero exit status for every wrong command line.
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Outcome of one run of the command. runCommand fills it only after a normal exit, so an exitCode
// of -1 with both texts empty means that the process did not start, crashed or ran out of time.
// The tests expect 0, 1 or 2, so such a run cannot pass.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts a fresh process for the given arguments and blocks until it ends, for 30 seconds at the
// most. The secret travels in the environment, not among the arguments.
Run runCommand(const QStringList &arguments, const QByteArray &secret = QByteArray())
{
    QProcess command;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Inserted even when the secret is empty, so that a value inherited from the surrounding
    // environment cannot reach the command and spoil the "no secret" row.
    env.insert("QUORVEL_EMULATOR_SECRET", QString::fromUtf8(secret));
    command.setProcessEnvironment(env);
    command.start(QStringLiteral(QUORVEL_EMULATOR_COMMAND), arguments);
    Run run;
    // waitForFinished is also false when the program could not be started. Leaving here keeps the
    // -1, and the destructor of QProcess kills a process that still runs.
    if (!command.waitForFinished(30000) || command.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = command.exitCode();
    run.out = QString::fromUtf8(command.readAllStandardOutput());
    run.err = QString::fromUtf8(command.readAllStandardError());
    return run;
}

} // namespace

// Qt Test runs the private slots. Where a slot has a twin ending in _data, the twin runs first and
// the slot then runs once for each row.
class TestEmulatorCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wrongCommandLinesFailWithOneLine_data();
    void wrongCommandLinesFailWithOneLine();
    void helpDocumentsEverySubcommand();
    void signPrintsASignatureThatExpires_data();
    void signPrintsASignatureThatExpires();
};

void TestEmulatorCommand::wrongCommandLinesFailWithOneLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");

    const QByteArray secret = "s3cret";
    QTest::newRow("nothing") << QStringList() << secret << 2
                             << "quorvel-emulator: no subcommand (see quorvel-emulator --help)";
    QTest::newRow("unknown subcommand")
        << QStringList {"frobnicate"} << secret << 2
        << "quorvel-emulator: unknown subcommand \"frobnicate\" (see quorvel-emulator --help)";
    QTest::newRow("help for an unknown subcommand")
        << QStringList {"help", "frobnicate"} << secret << 2
        << "quorvel-emulator: unknown subcommand \"frobnicate\" (see quorvel-emulator --help)";
    QTest::newRow("unknown option")
        << QStringList {"sign", "bob", "--frob"} << secret << 2
        << "quorvel-emulator: unknown option \"--frob\" (see quorvel-emulator --help)";
    QTest::newRow("missing value") << QStringList {"sign", "bob", "--expires"} << secret << 2
                                   << "quorvel-emulator: --expires needs a value";
    QTest::newRow("missing user") << QStringList {
        "sign"} << secret << 2 << "quorvel-emulator: usage: quorvel-emulator sign USER [--expires SECONDS]";
    QTest::newRow("one word too many") << QStringList {"sign", "bob",
        "alice"} << secret << 2 << "quorvel-emulator: usage: quorvel-emulator sign USER [--expires SECONDS]";
    // A sign, letters, a fraction, nothing at all, and twenty digits: the last is about 1e20, more
    // than 64 bits can hold, so it must be refused and not wrapped into a valid number.
    for (const char *number : {"-1", "ten", "1.5", "", "99999999999999999999"}) {
        QTest::addRow("bad number \"%s\"", number)
            << QStringList {"sign", "bob", "--expires", number} << secret << 2
            << QStringLiteral(
                   "quorvel-emulator: --expires must be a whole number from 0 to 3162240000, not \"%1\"")
                   .arg(number);
    }
    // The arguments are right here and the environment is at fault, hence status 1 and not the 2
    // of the rows above.
    QTest::newRow("no secret")
        << QStringList {"sign", "bob"} << QByteArray() << 1
        << "quorvel-emulator: sign needs the service's secret in QUORVEL_EMULATOR_SECRET";
}

void TestEmulatorCommand::wrongCommandLinesFailWithOneLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, secret);
    QFETCH(int, exitCode);
    QFETCH(QString, error);

    const Run run = runCommand(arguments, secret);
    QCOMPARE(run.exitCode, exitCode);
    // The whole of standard error is compared, so a second line or a missing line end fails as
    // surely as a wrong text.
    QCOMPARE(run.err, error + '\n');
    QCOMPARE(run.out, QString());
}

void TestEmulatorCommand::helpDocumentsEverySubcommand()
{
    const Run overview = runCommand({"--help"});
    QCOMPARE(overview.exitCode, 0);
    QCOMPARE(overview.err, QString());
    QVERIFY(overview.out.startsWith("Usage: quorvel-emulator [--service URL] [--namespace NAME] SUBCOMMAND"));
    // The rows between "Subcommands:" and the next empty line name them.
    QStringList listed;
    const QStringList lines = overview.out.split('\n');
    // Without the heading indexOf gives -1, i starts at 0 and the loop ends at once; the empty
    // list then fails the comparison below. A row starts with two spaces, so splitting "  status
    // ..." at spaces gives two empty fields and the name as field 2.
    for (int i = lines.indexOf("Subcommands:") + 1; i > 0 && i < lines.size() && !lines.at(i).isEmpty(); ++i)
        listed.append(lines.at(i).section(' ', 2, 2));
    // A subcommand may fill several rows. The first one keeps its place, so the comparison still
    // checks the order.
    listed.removeDuplicates();
    QCOMPARE(listed,
        QStringList({"status", "send", "gsend", "kick", "fault", "latency", "delay", "reset", "events",
            "sign", "export", "import", "peers", "console"}));
    for (const QString &subcommand : listed) {
        // The same help, both ways of asking.
        const Run help = runCommand({"help", subcommand});
        QCOMPARE(help.exitCode, 0);
        QVERIFY2(help.out.startsWith("Usage: quorvel-emulator " + subcommand), qPrintable(help.out));
        // Three line ends or more, so a bare usage line does not pass as help.
        QVERIFY(help.out.count('\n') > 2);
        const Run flag = runCommand({subcommand, "--help"});
        QCOMPARE(flag.exitCode, 0);
        QCOMPARE(flag.out, help.out);
    }
}

void TestEmulatorCommand::signPrintsASignatureThatExpires_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<qint64>("validity");

    QTest::newRow("a day by default") << QStringList() << qint64(86400);
    QTest::newRow("ten seconds") << QStringList {"--expires", "10"} << qint64(10);
    QTest::newRow("with =") << QStringList {"--expires=0"} << qint64(0);
}

void TestEmulatorCommand::signPrintsASignatureThatExpires()
{
    QFETCH(QStringList, options);
    QFETCH(qint64, validity);

    // The clock is read on both sides of the run because the command takes its own time in
    // between. With 1000 before, 1001 after and a validity of 10, an expiry of 1010 or 1011 is
    // right.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const Run run = runCommand(QStringList {"sign", "bob"} + options, "s3cret");
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    static const QRegularExpression form(QStringLiteral(R"(^(\d+)\.[0-9a-f]{64}\n$)"));
    const QRegularExpressionMatch match = form.match(run.out);
    QVERIFY2(match.hasMatch(), qPrintable(run.out));
    // The digits before the dot are the expiry in seconds since the epoch, not the validity that
    // was asked for.
    const qint64 expiry = match.captured(1).toLongLong();
    QVERIFY(expiry >= before + validity && expiry <= after + validity);
    // Another secret, another signature.
    QVERIFY(runCommand(QStringList {"sign", "bob"} + options, "other").out.section('.', 1)
        != run.out.section('.', 1));
}

QTEST_GUILESS_MAIN(TestEmulatorCommand)
#include "tst_emulator_command.moc"
