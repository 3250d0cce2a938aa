// quorvel-emulator on the shared service, across real processes on a Redis of
// the test's own: it sends as any user, kicks, switches faults, latency and
// the delay for every process, shows the status, follows the events, and
// signs log-ins.
#include "child_process.h"
#include "redis_server.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace {

const QByteArray kSecret = "lab secret";

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Gives the chat a command and returns its result: the next line that starts
// with prefix ("C2C " for a send).
QString result(ChildProcess &chat, const QByteArray &command, const QString &prefix)
{
    const int before = chat.linesStartingWith(prefix).size();
    chat.write(command);
    if (!chat.waitForCount(prefix, before + 1))
        return QStringLiteral("<no result>");
    return chat.linesStartingWith(prefix).at(before);
}

// Gives the command again until its result is the expected one: settings for
// every process take a moment to reach a process.
bool resultBecomes(ChildProcess &chat, const QByteArray &command, const QString &prefix, const QString &expected)
{
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (result(chat, command, prefix) == expected)
            return true;
        QTest::qWait(100);
    }
    return false;
}

} // namespace

class TestEmulatorCommandOnService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void sendAndGroupSendReachAChat();
    void kickForcesAChatOffline();
    void faultSetFailsSendsInEveryProcessUntilCleared();
    void latencyAndDelaySlowEveryProcess();
    void aProcessOwnSettingsWin();
    void statusListsWhatTheProcessesDid();
    void eventsFollowShowsARequestAndItsOutcome();
    void resetEmptiesTheNamespace();
    void signedLogInsOnTheSharedService_data();
    void signedLogInsOnTheSharedService();
    void anExpiringSignatureForcesTheSessionOffline();
    void serviceErrorsAreOneLine_data();
    void serviceErrorsAreOneLine();

private:
    Run command(const QStringList &arguments, const QString &url = QString());
    std::unique_ptr<ChildProcess> chat(const QString &user, const QProcessEnvironment &extra = {});

    RedisServer m_redis;
    QString m_nameSpace;
};

void TestEmulatorCommandOnService::initTestCase()
{
    QUORVEL_START_REDIS(m_redis);
}

void TestEmulatorCommandOnService::init()
{
    m_nameSpace = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

Run TestEmulatorCommandOnService::command(const QStringList &arguments, const QString &url)
{
    QProcess process;
    QProcessEnvironment environment = sharedEnvironment(url.isEmpty() ? m_redis.url() : url, m_nameSpace);
    environment.insert("QUORVEL_EMULATOR_SECRET", QString::fromUtf8(kSecret));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QUORVEL_EMULATOR_COMMAND), arguments);
    Run run;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

std::unique_ptr<ChildProcess> TestEmulatorCommandOnService::chat(const QString &user, const QProcessEnvironment &extra)
{
    QProcessEnvironment environment = sharedEnvironment(m_redis.url(), m_nameSpace);
    environment.insert(extra);
    auto process = std::make_unique<ChildProcess>(
        QStringLiteral(QUORVEL_CHAT), QStringList {QStringLiteral("--downloads"), QDir::tempPath()}, environment);
    if (!process->started())
        return nullptr;
    process->write("login " + user.toUtf8());
    if (!process->waitForLine(QStringLiteral("Login ok")))
        return nullptr;
    return process;
}

void TestEmulatorCommandOnService::sendAndGroupSendReachAChat()
{
    auto alice = chat("alice");
    auto bob = chat("bob");
    QVERIFY(alice && bob);

    QCOMPARE(command({"send", "carol", "alice", "hello from carol"}).exitCode, 0);
    QVERIFY(alice->waitForLine("message from carol: hello from carol"));
    // To "echo" it comes back from echo, as the service answers anyone.
    QCOMPARE(command({"send", "bob", "echo", "ping"}).exitCode, 0);
    QVERIFY(bob->waitForLine("message from echo: ping"));

    bob->write("create team");
    QVERIFY(bob->waitForLine("CreateGroup ok"));
    alice->write("join team");
    QVERIFY(alice->waitForLine("JoinGroup ok"));
    QCOMPARE(command({"gsend", "bob", "team", "hi team"}).exitCode, 0);
    QVERIFY(alice->waitForLine("message from team: hi team"));
    // Said as bob: bob's own process does not get it back.
    alice->write("send echo sync");
    QVERIFY(alice->waitForLine("message from echo: sync"));
    bob->write("send echo sync");
    QVERIFY(bob->waitForLine("message from echo: sync"));
    QVERIFY(!bob->lines().contains("message from team: hi team"));

    const Run notMember = command({"gsend", "carol", "team", "let me in"});
    QCOMPARE(notMember.exitCode, 1);
    QCOMPARE(notMember.err, "quorvel-emulator: \"carol\" is not a member of \"team\"\n");
    const Run noGroup = command({"gsend", "bob", "nowhere", "x"});
    QCOMPARE(noGroup.exitCode, 1);
    QCOMPARE(noGroup.err, "quorvel-emulator: no such group \"nowhere\"\n");
}

void TestEmulatorCommandOnService::kickForcesAChatOffline()
{
    auto alice = chat("alice");
    QVERIFY(alice);
    QCOMPARE(command({"kick", "alice"}).exitCode, 0);
    QVERIFY(alice->waitForLine("forced offline"));
    alice->write("send echo still there?");
    QVERIFY(alice->waitForLine("C2C failed (code 70003: not logged in)"));

    const Run nobody = command({"kick", "alice"});
    QCOMPARE(nobody.exitCode, 1);
    QCOMPARE(nobody.err, "quorvel-emulator: \"alice\" is not logged in\n");
}

void TestEmulatorCommandOnService::faultSetFailsSendsInEveryProcessUntilCleared()
{
    auto alice = chat("alice");
    auto bob = chat("bob");
    QVERIFY(alice && bob);

    QCOMPARE(command({"fault", "set", "SendMsg", "1", "6014", "network down"}).exitCode, 0);
    QElapsedTimer taken;
    taken.start();
    QVERIFY(resultBecomes(*alice, "send echo one", "C2C ", "C2C failed (code 6014)"));
    QVERIFY(resultBecomes(*bob, "send echo one", "C2C ", "C2C failed (code 6014)"));
    // Taken without a restart, within a second (with room for a loaded machine).
    QVERIFY2(taken.elapsed() < 10000, qPrintable(QString::number(taken.elapsed())));
    // A share of 1: the next send fails too; other operations are untouched.
    QCOMPARE(result(*alice, "send echo two", "C2C "), "C2C failed (code 6014)");
    QCOMPARE(result(*alice, "members lobby", "MemberList "), "MemberList ok: echo");

    QCOMPARE(command({"fault", "clear"}).exitCode, 0);
    QVERIFY(resultBecomes(*alice, "send echo three", "C2C ", "C2C ok"));
    QVERIFY(alice->waitForLine("message from echo: three"));
}

void TestEmulatorCommandOnService::latencyAndDelaySlowEveryProcess()
{
    auto alice = chat("alice");
    QVERIFY(alice);
    QCOMPARE(command({"latency", "SendMsg", "1200"}).exitCode, 0);
    // Once taken, a send's answer comes 1.2 s late.
    QElapsedTimer timer;
    const QDeadlineTimer deadline(30000);
    qint64 took = 0;
    while (took < 1200 && !deadline.hasExpired()) {
        timer.start();
        QCOMPARE(result(*alice, "send echo slow", "C2C "), "C2C ok");
        took = timer.elapsed();
    }
    QVERIFY2(took >= 1200, qPrintable(QString::number(took)));

    QCOMPARE(command({"latency", "SendMsg", "0"}).exitCode, 0);
    QCOMPARE(command({"delay", "900"}).exitCode, 0);
    took = 0;
    while (took < 900 && !deadline.hasExpired()) {
        timer.start();
        QCOMPARE(result(*alice, "members lobby", "MemberList "), "MemberList ok: echo");
        took = timer.elapsed();
    }
    QVERIFY2(took >= 900, qPrintable(QString::number(took)));
}

void TestEmulatorCommandOnService::aProcessOwnSettingsWin()
{
    QProcessEnvironment own;
    own.insert("QUORVEL_EMULATOR_FAULTS", "SendMsg:1:777:own fault");
    auto alice = chat("alice", own);
    auto bob = chat("bob");
    QVERIFY(alice && bob);
    QCOMPARE(command({"fault", "set", "SendMsg", "1", "6014"}).exitCode, 0);
    QVERIFY(resultBecomes(*bob, "send echo x", "C2C ", "C2C failed (code 6014)"));
    // Room for alice's process to read the settings too (a second at most).
    QTest::qWait(1500);
    QCOMPARE(result(*alice, "send echo x", "C2C "), "C2C failed (code 777)");
}

void TestEmulatorCommandOnService::statusListsWhatTheProcessesDid()
{
    auto alice = chat("alice");
    auto bob = chat("bob");
    QVERIFY(alice && bob);
    bob->write("create team");
    QVERIFY(bob->waitForLine("CreateGroup ok"));
    alice->write("join team");
    QVERIFY(alice->waitForLine("JoinGroup ok"));
    bob->write("logout");
    QVERIFY(bob->waitForLine("Logout ok"));
    alice->write("send bob one");
    alice->write("send bob two");
    QVERIFY(alice->waitForCount("C2C ok", 2));

    const Run run = command({"status", "--json"});
    QCOMPARE(run.exitCode, 0);
    QJsonParseError error;
    const QJsonObject status = QJsonDocument::fromJson(run.out.toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonArray sessions = status.value("sessions").toArray();
    QCOMPARE(sessions.size(), 1);
    const QJsonObject session = sessions.at(0).toObject();
    QCOMPARE(session.value("user").toString(), "alice");
    QCOMPARE(session.value("process").toVariant().toLongLong(), alice->processId());
    QCOMPARE(session.value("host").toString(), QSysInfo::machineHostName());
    const QDateTime since = QDateTime::fromString(session.value("since").toString(), Qt::ISODateWithMs);
    QVERIFY(since.isValid() && qAbs(since.secsTo(QDateTime::currentDateTimeUtc())) < 120);
    QCOMPARE(status.value("groups").toArray(),
        QJsonArray({QJsonObject {{"group", "lobby"}, {"members", QJsonArray {"echo"}}},
            QJsonObject {{"group", "team"}, {"members", QJsonArray {"bob", "alice"}}}}));
    QCOMPARE(status.value("waiting").toArray(), QJsonArray({QJsonObject {{"user", "bob"}, {"messages", 2}}}));
    QCOMPARE(status.value("files").toArray(), QJsonArray());

    const Run readable = command({"status"});
    QCOMPARE(readable.exitCode, 0);
    QVERIFY2(readable.out.contains("  team: bob, alice\n"), qPrintable(readable.out));
    QVERIFY2(readable.out.contains("  bob  2\n"), qPrintable(readable.out));
}

void TestEmulatorCommandOnService::eventsFollowShowsARequestAndItsOutcome()
{
    auto alice = chat("alice");
    QVERIFY(alice);
    ChildProcess follower(QStringLiteral(QUORVEL_EMULATOR_COMMAND), {"events", "--follow"},
        sharedEnvironment(m_redis.url(), m_nameSpace));
    QVERIFY(follower.started());
    // The log-in is in the stream already; what comes now is followed.
    QVERIFY(follower.waitForLine(R"({"time":)", 30000, true));
    alice->write("send echo followed");
    QVERIFY(alice->waitForLine("message from echo: followed"));

    QJsonObject request, outcome;
    const auto events = [&follower] {
        QList<QJsonObject> out;
        for (const QString &line : follower.lines())
            out.append(QJsonDocument::fromJson(line.toUtf8()).object());
        return out;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(
        [&] {
            for (const QJsonObject &event : events()) {
                if (event.value("operation") != "SendMsg")
                    continue;
                if (event.value("event") == "request")
                    request = event;
                else if (event.value("event") == "outcome")
                    outcome = event;
            }
            return !request.isEmpty() && !outcome.isEmpty();
        }(),
        "the events of the send, its request and its outcome, never came", 30000);
    QCOMPARE(outcome.value("request"), request.value("request"));
    QCOMPARE(request.value("user").toString(), "alice");
    QCOMPARE(request.value("peer").toString(), "echo");
    QCOMPARE(request.value("process").toVariant().toLongLong(), alice->processId());
    QCOMPARE(outcome.value("code").toInt(), 0);
    follower.kill();
}

void TestEmulatorCommandOnService::resetEmptiesTheNamespace()
{
    auto bob = chat("bob");
    QVERIFY(bob);
    bob->write("create team");
    QVERIFY(bob->waitForLine("CreateGroup ok"));
    QCOMPARE(command({"send", "carol", "dave", "waiting"}).exitCode, 0);
    QCOMPARE(command({"delay", "500"}).exitCode, 0);

    QCOMPARE(command({"reset"}).exitCode, 0);
    const QJsonObject status = QJsonDocument::fromJson(command({"status", "--json"}).out.toUtf8()).object();
    QCOMPARE(status.value("groups").toArray(),
        QJsonArray({QJsonObject {{"group", "lobby"}, {"members", QJsonArray {"echo"}}}}));
    QCOMPARE(status.value("waiting").toArray(), QJsonArray());
    QCOMPARE(command({"events"}).out, QString());
}

void TestEmulatorCommandOnService::signedLogInsOnTheSharedService_data()
{
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QString>("result");

    const QString signature = command({"sign", "alice", "--expires", "600"}).out.trimmed();
    QTest::newRow("from sign") << signature << "Login ok";
    QTest::newRow("wrong") << signature.left(signature.size() - 1) + (signature.endsWith('0') ? "1" : "0")
                           << "Login failed (code 70018: bad signature)";
    QTest::newRow("expired") << command({"sign", "alice", "--expires", "0"}).out.trimmed()
                             << "Login failed (code 70019: signature expired)";
}

void TestEmulatorCommandOnService::signedLogInsOnTheSharedService()
{
    QFETCH(QString, signature);
    QFETCH(QString, result);
    QProcessEnvironment environment = sharedEnvironment(m_redis.url(), m_nameSpace);
    environment.insert("QUORVEL_EMULATOR_SECRET", QString::fromUtf8(kSecret));
    ChildProcess alice(QStringLiteral(QUORVEL_CHAT), {"--downloads", QDir::tempPath()}, environment);
    QVERIFY(alice.started());
    alice.write("login alice " + signature.toUtf8());
    QVERIFY(alice.waitForLine(result));
    // The signature stays in the process: neither the status nor the events
    // show it.
    QVERIFY(!command({"status", "--json"}).out.contains(signature.section('.', 1)));
    QVERIFY(!command({"events"}).out.contains(signature.section('.', 1)));
}

void TestEmulatorCommandOnService::anExpiringSignatureForcesTheSessionOffline()
{
    QProcessEnvironment environment = sharedEnvironment(m_redis.url(), m_nameSpace);
    environment.insert("QUORVEL_EMULATOR_SECRET", QString::fromUtf8(kSecret));
    ChildProcess alice(QStringLiteral(QUORVEL_CHAT), {"--downloads", QDir::tempPath()}, environment);
    QVERIFY(alice.started());
    alice.write("login alice " + command({"sign", "alice", "--expires", "8"}).out.trimmed().toUtf8());
    QVERIFY(alice.waitForLine("Login ok"));
    QVERIFY(alice.waitForLine("forced offline"));
    // Ended on the service too: the status has no session left.
    const QJsonObject status = QJsonDocument::fromJson(command({"status", "--json"}).out.toUtf8()).object();
    QCOMPARE(status.value("sessions").toArray(), QJsonArray());
    // Renewed with a fresh signature.
    alice.write("login alice " + command({"sign", "alice", "--expires", "600"}).out.trimmed().toUtf8());
    QVERIFY(alice.waitForCount("Login ok", 2));
}

void TestEmulatorCommandOnService::serviceErrorsAreOneLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("unreachable");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");

    for (const char *subcommand : {"status", "reset", "events"}) {
        QTest::addRow("%s, Redis unreachable", subcommand)
            << QStringList {subcommand} << true << 1 << "quorvel-emulator: the service at %1 is unreachable";
    }
    QTest::newRow("send, Redis unreachable") << QStringList {"send", "a", "b", "c"} << true << 1
                                             << "quorvel-emulator: the service at %1 is unreachable";
    QTest::newRow("unknown operation")
        << QStringList {"latency", "Send", "5"} << false << 2
        << "quorvel-emulator: unknown operation \"Send\" (one of TIMLogin, TIMLogout, SendMsg, TIMCreateGroupV2, "
           "TIMApplyJoinGroup, TIMQuitGroup, TIMGetGroupMembers, GetFileFromFileElem)";
    QTest::newRow("share above 1") << QStringList {"fault", "set", "SendMsg", "1.5", "6014"} << false << 2
                                   << "quorvel-emulator: SHARE must be a number from 0 to 1, not \"1.5\"";
    QTest::newRow("code not a number") << QStringList {"fault", "set", "SendMsg", "1", "x"} << false << 2
                                       << "quorvel-emulator: CODE must be a whole number from -2147483648 to "
                                          "2147483647, not \"x\"";
    QTest::newRow("negative delay") << QStringList {"delay", "-5"} << false << 2
                                    << "quorvel-emulator: MS must be a whole number from 0 to 86400000, not \"-5\"";
    QTest::newRow("unknown fault action") << QStringList {"fault", "toggle"} << false << 2
                                          << "quorvel-emulator: unknown fault action \"toggle\" (set or clear)";
    QTest::newRow("fault set without code") << QStringList {"fault", "set", "SendMsg", "1"} << false << 2
                                            << "quorvel-emulator: usage: quorvel-emulator fault set OPERATION "
                                               "SHARE CODE [DESCRIPTION]";
    QTest::newRow("option of another subcommand") << QStringList {"kick", "bob", "--json"} << false << 2
                                                  << "quorvel-emulator: --json does not apply to kick";
    QTest::newRow("empty sender") << QStringList {"send", "", "bob", "x"} << false << 2
                                  << "quorvel-emulator: FROM must not be empty";
}

void TestEmulatorCommandOnService::serviceErrorsAreOneLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, unreachable);
    QFETCH(int, exitCode);
    QFETCH(QString, error);

    // A port that nothing listens on: a server stopped after it had one.
    QString url;
    if (unreachable) {
        RedisServer stopped;
        QUORVEL_START_REDIS(stopped);
        url = stopped.url();
        stopped.stop();
        error = error.arg(url);
    }
    const Run run = command(arguments, url);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.err, error + '\n');
}

QTEST_GUILESS_MAIN(TestEmulatorCommandOnService)
#include "tst_emulator_command_on_service.moc"
