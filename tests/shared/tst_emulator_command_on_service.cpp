// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// quorvel-emulator on the shared service, across real processes on a Redis of
// the test's own: it sends as any user, kicks, switches faults, latency and
// the delay for every process, shows the status, follows the events, and
// signs log-ins.
#include "child_process.h"
#include "fixture_files.h"
#include "redis_server.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>

namespace {

// command() puts this into the environment of each `quorvel-emulator` it runs, and the signature
// tests give the same value to the chat. A signature made by `sign` can pass at log-in only while
// both sides hold the same secret, so change them together.
const QByteArray kSecret = "lab secret";

// Result of one finished `quorvel-emulator`. An exitCode still at -1, with both texts empty, means
// that the command did not start, crashed or ran past its time, so a comparison with 0, 1 or 2
// fails on it.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Gives the command again until its result is the expected one: settings for
// every process take a moment to reach a process.
bool resultBecomes(
    ChildProcess &chat, const QByteArray &command, const QString &prefix, const QString &expected)
{
    // The command is carried out anew on each try, side effects included, so callers pass only
    // what may be repeated, such as `send echo one`. The deadline is looked at between tries, not
    // during one.
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (result(chat, command, prefix) == expected)
            return true;
        // qWait keeps the event loop running during the pause, which a plain sleep would not.
        QTest::qWait(100);
    }
    return false;
}

} // namespace

// One Redis server serves the whole class, while init() gives each test function and each data row
// a namespace of its own. command() runs `quorvel-emulator` to its end and chat() starts a
// logged-in demo chat; the two meet only through Redis, so what one does can be seen by the other
// with a delay. Tests therefore wait for lines or repeat a query instead of checking once. Chats
// are locals of a test and are gone before the next one starts.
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
    void namespacesNamedAlikeStayApart();
    void aKilledProcessLeavesNothingForEver();
    void outsideTextIsShownEscaped();
    void passwordsStayOffTheCommandLine_data();
    void passwordsStayOffTheCommandLine();
    void signedLogInsOnTheSharedService_data();
    void signedLogInsOnTheSharedService();
    void anExpiringSignatureForcesTheSessionOffline();
    void serviceErrorsAreOneLine_data();
    void serviceErrorsAreOneLine();
    void exportThenImportGivesTheSameExport();
    void badFixturesChangeNothingOnTheService_data();
    void badFixturesChangeNothingOnTheService();
    void peersAnswerAsSessionsUntilStopped();

private:
    // Runs `quorvel-emulator` with these arguments and waits for its end. An empty url stands for
    // m_redis; serviceErrorsAreOneLine passes another to reach a server that has stopped.
    Run command(const QStringList &arguments, const QString &url = QString());
    // The lines of `events` once one of them is an event that wanted takes:
    // a process sends its lines a moment after they happen. Within 10 s.
    QStringList eventsOnceThere(const std::function<bool(const QJsonObject &)> &wanted);
    // The pointer may come back null, so callers check it with QVERIFY before use. Variables in
    // extra replace those of the same name in the shared environment.
    std::unique_ptr<ChildProcess> chat(const QString &user, const QProcessEnvironment &extra = {});

    RedisServer m_redis;
    // Set by init() before each test function and data row. Some tests also build Redis key names
    // from it, such as m_nameSpace + ":events", to look at or write the stored data directly.
    QString m_nameSpace;
};

// Runs once before all else, data functions included, as command() and chat() take their address
// from m_redis.
void TestEmulatorCommandOnService::initTestCase()
{
    QUORVEL_START_REDIS(m_redis);
}

void TestEmulatorCommandOnService::init()
{
    // A new UUID keeps a test clear of what earlier ones left on the same server. Without it a
    // delay of 900 ms set by one test would still slow the next, and sessions or waiting messages
    // would turn up in its status.
    m_nameSpace = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QStringList TestEmulatorCommandOnService::eventsOnceThere(
    const std::function<bool(const QJsonObject &)> &wanted)
{
    QStringList lines;
    // Each try runs `events` again and replaces lines, so the caller gets the whole output of the
    // last run and not just the event that matched. A line that is not a JSON object reaches
    // wanted as an empty object.
    const bool there = QTest::qWaitFor(
        [&] {
            lines = command({"events"}).out.split('\n', Qt::SkipEmptyParts);
            return std::any_of(lines.cbegin(), lines.cend(),
                [&](const QString &line) { return wanted(QJsonDocument::fromJson(line.toUtf8()).object()); });
        },
        10000);
    // A timeout only warns and still returns what there was. The caller's own comparison then
    // fails, with the events printed beside it to show what came instead.
    if (!there)
        qWarning("the event waited for never came; the events: %s", qPrintable(lines.join(' ')));
    return lines;
}

Run TestEmulatorCommandOnService::command(const QStringList &arguments, const QString &url)
{
    QProcess process;
    // The environment is built here for each run, so the namespace is the one of the current test
    // even when an argument such as `--namespace` then names another.
    QProcessEnvironment environment = sharedEnvironment(url.isEmpty() ? m_redis.url() : url, m_nameSpace);
    environment.insert("QUORVEL_EMULATOR_SECRET", QString::fromUtf8(kSecret));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QUORVEL_EMULATOR_COMMAND), arguments);
    Run run;
    // waitForFinished also returns false when the program could not be started. On this early
    // return the QProcess destructor kills a command that is still running, so none outlives the
    // call.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

std::unique_ptr<ChildProcess> TestEmulatorCommandOnService::chat(
    const QString &user, const QProcessEnvironment &extra)
{
    QProcessEnvironment environment = sharedEnvironment(m_redis.url(), m_nameSpace);
    // Inserted after the shared values, so that extra wins. namespacesNamedAlikeStayApart relies
    // on this to put each chat into a namespace other than m_nameSpace.
    environment.insert(extra);
    return loggedInChat(QStringLiteral(QUORVEL_CHAT), user, environment);
}

void TestEmulatorCommandOnService::sendAndGroupSendReachAChat()
{
    auto alice = chat("alice");
    auto bob = chat("bob");
    QVERIFY(alice && bob);

    // carol has no session here: the command sends in the name of a user who never logged in. The
    // group send further down is stricter and needs the sender to be a member.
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
    // A missing line proves something only after a later round trip. The answer to bob's `sync`,
    // sent after the group message, shows that his process has gone on receiving since then.
    QVERIFY(!bob->lines().contains("message from team: hi team"));

    // A refusal by the state of the service gives exit code 1 and one line on standard error.
    // Wrong arguments give 2, as the rows of serviceErrorsAreOneLine show.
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
    QVERIFY(alice->waitForLine("forced offline: kicked by the emulator"));
    alice->write("send echo still there?");
    // The notice alone would not show that the session has ended; a request refused as not logged
    // in does.
    QVERIFY(alice->waitForLine("C2C failed (code 70003: not logged in)"));
    // Its session event says why, as the embedded service's does.
    const auto isEnd = [](const QJsonObject &event) {
        return event.value("event") == "session" && event.value("state") == "offline";
    };
    QStringList ends;
    // eventsOnceThere returns all events, the log-in among them, so the same condition is applied
    // again to pick out the ends.
    for (const QString &line : eventsOnceThere(isEnd)) {
        const QJsonObject event = QJsonDocument::fromJson(line.toUtf8()).object();
        if (event.value("event") == "session" && event.value("state") == "offline")
            ends.append(event.value("user").toString() + ' ' + event.value("reason").toString());
    }
    // Comparing the whole list also catches a second end for the same session, which a search for
    // one matching event would miss.
    QCOMPARE(ends, QStringList {"alice kicked"});

    // The first kick removed the session, so the same command now finds nobody and is refused with
    // 1.
    const Run nobody = command({"kick", "alice"});
    QCOMPARE(nobody.exitCode, 1);
    QCOMPARE(nobody.err, "quorvel-emulator: \"alice\" is not logged in\n");
}

void TestEmulatorCommandOnService::faultSetFailsSendsInEveryProcessUntilCleared()
{
    auto alice = chat("alice");
    auto bob = chat("bob");
    QVERIFY(alice && bob);

    // The arguments after `set` are the operation, the share of requests that fail, the code and a
    // description. With a share of 1 each `SendMsg` fails, which makes the outcome certain; any
    // smaller share would leave it to chance.
    QCOMPARE(command({"fault", "set", "SendMsg", "1", "6014", "network down"}).exitCode, 0);
    QElapsedTimer taken;
    taken.start();
    QVERIFY(resultBecomes(*alice, "send echo one", "C2C ", "C2C failed (code 6014)"));
    // bob's chat is a second process, so this shows that the fault is not kept to the one that met
    // it first.
    QVERIFY(resultBecomes(*bob, "send echo one", "C2C ", "C2C failed (code 6014)"));
    // Taken without a restart, within a second (with room for a loaded machine).
    QVERIFY2(taken.elapsed() < 10000, qPrintable(QString::number(taken.elapsed())));
    // A share of 1: the next send fails too; other operations are untouched.
    QCOMPARE(result(*alice, "send echo two", "C2C "), "C2C failed (code 6014)");
    // MemberList is a different operation from the `SendMsg` named in the fault, so it must still
    // succeed while sends fail.
    QCOMPARE(result(*alice, "members lobby", "MemberList "), "MemberList ok: echo");

    QCOMPARE(command({"fault", "clear"}).exitCode, 0);
    // Clearing takes a moment to reach the process as well, hence the repeated send. Only the try
    // that succeeds is answered by echo.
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
    // Both loops below share this deadline, so the two settings together have 30 s to take effect.
    const QDeadlineTimer deadline(30000);
    qint64 took = 0;
    // Sends go on until one takes the full time. If the first is answered in 20 ms, the process
    // has not read the setting yet and the loop sends again; once it has, took reaches 1200 and
    // the loop ends. Should the deadline pass first, the check after the loop fails and prints the
    // last time.
    while (took < 1200 && !deadline.hasExpired()) {
        timer.start();
        QCOMPARE(result(*alice, "send echo slow", "C2C "), "C2C ok");
        took = timer.elapsed();
    }
    QVERIFY2(took >= 1200, qPrintable(QString::number(took)));

    // The latency is taken off before the delay is set, so that the second measurement shows the
    // delay alone.
    QCOMPARE(command({"latency", "SendMsg", "0"}).exitCode, 0);
    QCOMPARE(command({"delay", "900"}).exitCode, 0);
    // Without this reset took would still hold at least 1200, the loop for 900 would not run once,
    // and the check after it would pass without any measurement.
    took = 0;
    while (took < 900 && !deadline.hasExpired()) {
        timer.start();
        // `latency` names one operation and `delay` names none, so the delay is measured on an
        // operation other than `SendMsg`.
        QCOMPARE(result(*alice, "members lobby", "MemberList "), "MemberList ok: echo");
        took = timer.elapsed();
    }
    QVERIFY2(took >= 900, qPrintable(QString::number(took)));
}

void TestEmulatorCommandOnService::aProcessOwnSettingsWin()
{
    QProcessEnvironment own;
    // The same four parts as in `fault set`, joined by colons: operation, share, code and
    // description. Code 777 differs from the 6014 set for everybody, so the answer tells which
    // setting was used.
    own.insert("QUORVEL_EMULATOR_FAULTS", "SendMsg:1:777:own fault");
    auto alice = chat("alice", own);
    auto bob = chat("bob");
    QVERIFY(alice && bob);
    QCOMPARE(command({"fault", "set", "SendMsg", "1", "6014"}).exitCode, 0);
    // bob has no setting of his own. His failure with 6014 proves that the shared fault is in
    // force, without which alice's 777 would not show that hers comes before it.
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
    // bob leaves before alice writes to him. That leaves one session for the status to list and
    // makes both messages wait, while his membership of team stays.
    bob->write("logout");
    QVERIFY(bob->waitForLine("Logout ok"));
    alice->write("send bob one");
    alice->write("send bob two");
    // Both sends must be confirmed before the status is read, or the count of waiting messages
    // could still be 0 or 1.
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
    // The process listed must be alice's chat and not the command that she was observed with. The
    // number goes through QVariant to be compared as a 64-bit integer.
    QCOMPARE(session.value("process").toVariant().toLongLong(), alice->processId());
    QCOMPARE(session.value("host").toString(), QSysInfo::machineHostName());
    const QDateTime since = QDateTime::fromString(session.value("since").toString(), Qt::ISODateWithMs);
    // The time stored at log-in may lie up to 120 s from now in either direction. An unreadable
    // string gives an invalid QDateTime, which is ruled out first.
    QVERIFY(since.isValid() && qAbs(since.secsTo(QDateTime::currentDateTimeUtc())) < 120);
    // lobby, with echo in it, belongs to the starting state and was not made by this test. The
    // order of members counts in a JSON array: bob created team and comes before alice, who joined
    // later.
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

    // Filled by the lambda below as a side effect, so that the checks after the wait can use the
    // events it found. Later matches overwrite earlier ones.
    QJsonObject request, outcome;
    const auto events = [&follower] {
        QList<QJsonObject> out;
        for (const QString &line : follower.lines())
            out.append(QJsonDocument::fromJson(line.toUtf8()).object());
        return out;
    };
    // The lambda is called on the spot, and the macro evaluates the expression again on each try.
    // Each try therefore parses all lines received so far, and a request seen before its outcome
    // is simply found again.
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
    // Both events carry the same `request` value, which is what ties an outcome to its request
    // when several are under way.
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
    // dave never logs in, so the message stays waiting. Together with bob's session, the group and
    // the delay it gives the namespace something beyond its starting state.
    QCOMPARE(command({"send", "carol", "dave", "waiting"}).exitCode, 0);
    QCOMPARE(command({"delay", "500"}).exitCode, 0);

    QCOMPARE(command({"reset"}).exitCode, 0);
    // The chat's session ends for good: it gets the notice and restores
    // nothing.
    QVERIFY2(
        bob->waitForLine("forced offline: the service was reset"), "bob never printed the reset's notice");
    bob->write("send echo still there?");
    QVERIFY(bob->waitForLine("C2C failed (code 70003: not logged in)"));
    const QJsonObject status = QJsonDocument::fromJson(command({"status", "--json"}).out.toUtf8()).object();
    QCOMPARE(status.value("sessions").toArray(), QJsonArray());
    // A reset leads back to the starting state and not to nothing: lobby with echo is there again,
    // while team is gone.
    QCOMPARE(status.value("groups").toArray(),
        QJsonArray({QJsonObject {{"group", "lobby"}, {"members", QJsonArray {"echo"}}}}));
    QCOMPARE(status.value("waiting").toArray(), QJsonArray());
    // Of the events before the reset none is left; the chat's end is the first after it.
    const QStringList events = eventsOnceThere([](const QJsonObject &) { return true; });
    QVERIFY(!events.isEmpty());
    const QJsonObject end = QJsonDocument::fromJson(events.first().toUtf8()).object();
    // The four fields are joined so that one comparison covers them and a failure shows them all.
    // As this is the first event in the list, bob's log-in and the creation of team must be gone.
    QCOMPARE(end.value("event").toString() + ' ' + end.value("user").toString() + ' '
            + end.value("state").toString() + ' ' + end.value("reason").toString(),
        "session bob offline reset");
}

void TestEmulatorCommandOnService::namespacesNamedAlikeStayApart()
{
    // Names that a prefix or a glob would mix up.
    const QStringList nameSpaces {
        m_nameSpace, m_nameSpace + ":x", m_nameSpace + "*", '[' + m_nameSpace + ']'};
    std::vector<std::unique_ptr<ChildProcess>> chats;
    for (int i = 0; i < nameSpaces.size(); ++i) {
        QProcessEnvironment environment;
        // Replaces the namespace that chat() would use, so that chat number i works in name number
        // i.
        environment.insert("QUORVEL_EMULATOR_NAMESPACE", nameSpaces.at(i));
        chats.push_back(chat("user" + QString::number(i), environment));
        QVERIFY(chats.back());
        // `away0` and the others never log in, so each message stays waiting and marks its
        // namespace. If two names shared keys, a status would list more than one such user.
        QCOMPARE(command({"--namespace", nameSpaces.at(i), "send", "x", "away" + QString::number(i), "hi"})
                     .exitCode,
            0);
        QCOMPARE(command({"--namespace", nameSpaces.at(i), "delay", "3"}).exitCode, 0);
    }
    // Reduces a status to short strings, sessions first and then waiting users. For name 0 this
    // gives `session user0` and `waiting away0`, the same form and order as own(0).
    const auto statusOf = [this](const QString &nameSpace) {
        const QJsonObject status
            = QJsonDocument::fromJson(command({"--namespace", nameSpace, "status", "--json"}).out.toUtf8())
                  .object();
        QStringList seen;
        for (const QJsonValue &session : status.value("sessions").toArray())
            seen.append("session " + session.toObject().value("user").toString());
        for (const QJsonValue &waiting : status.value("waiting").toArray())
            seen.append("waiting " + waiting.toObject().value("user").toString());
        return seen;
    };
    const auto own = [](int i) {
        return QStringList {"session user" + QString::number(i), "waiting away" + QString::number(i)};
    };
    for (int i = 0; i < nameSpaces.size(); ++i)
        QCOMPARE(statusOf(nameSpaces.at(i)), own(i));

    // Resetting the plain name, then the one with a glob character, ends
    // their own sessions only.
    for (int reset : {0, 2}) {
        // Index 0 is the plain name, with which the names 1 and 2 begin. Index 2 ends in `*`,
        // which as an unescaped pattern would match the keys of name 1 too.
        QCOMPARE(command({"--namespace", nameSpaces.at(reset), "reset"}).exitCode, 0);
        QVERIFY2(chats.at(reset)->waitForLine("forced offline: the service was reset"),
            qPrintable(nameSpaces.at(reset) + " never printed the reset's notice"));
        QCOMPARE(statusOf(nameSpaces.at(reset)), QStringList());
    }
    for (int kept : {1, 3}) {
        QCOMPARE(statusOf(nameSpaces.at(kept)), own(kept));
        const QString control = nameSpaces.at(kept) + ":control";
        // The delay is not part of what statusOf collects, so it is read from the hash in Redis.
        // The 3 set above must have outlived both resets.
        QCOMPARE(m_redis.cli({"HGET", control, "delay"}).trimmed(), "3");
        chats.at(kept)->write("send echo still here");
        QVERIFY(chats.at(kept)->waitForLine("message from echo: still here"));
        QVERIFY(!chats.at(kept)->lines().contains("forced offline"));
    }
}

void TestEmulatorCommandOnService::aKilledProcessLeavesNothingForEver()
{
    constexpr int kLeaseSeconds = 2;
    QProcessEnvironment shortLease;
    shortLease.insert("QUORVEL_EMULATOR_LEASE", QString::number(kLeaseSeconds));
    // The braces stand for themselves in a Redis pattern; only the closing `*` matches freely. A
    // new namespace name has just letters, digits and hyphens, so it adds no pattern characters.
    const QString aliceKeys = m_nameSpace + ":{u:alice}:*";
    {
        auto alice = chat("alice", shortLease);
        QVERIFY(alice);
        // Receiving a message means that alice's inbox has been used and emptied before the kill,
        // so that its key is among those that have to lapse.
        QCOMPARE(command({"send", "carol", "alice", "hello"}).exitCode, 0);
        QVERIFY(alice->waitForLine("message from carol: hello"));
        // A live session keeps its lease, renewed, beyond the first.
        QTest::qWait(kLeaseSeconds * 1500);
        QCOMPARE(command({"status"}).out.count("  alice  since "), 1);
        // A kill leaves the process no chance to log out, so only the lease can clear up behind
        // it.
        alice->kill();
    }
    // The session, its notices and its emptied inbox lapse with the lease;
    // the marks of alice's requests lapse on their own, within a minute.
    const auto lasting = [&] {
        QStringList keys;
        for (const QString &key : m_redis.cli({"KEYS", aliceKeys}).split('\n', Qt::SkipEmptyParts)) {
            if (!key.endsWith(":requests"))
                keys.append(key);
        }
        return keys;
    };
    QElapsedTimer lapse;
    lapse.start();
    // There are two limits on purpose. The wait allows 7 s and names the keys that are left; the
    // check after it demands 4 s, the lease of 2 s plus 2 s of room. Keys that lapse late are
    // thereby told apart from keys that stay.
    QTRY_VERIFY2_WITH_TIMEOUT(
        lasting().isEmpty(), qPrintable("left: " + lasting().join(' ')), (kLeaseSeconds + 5) * 1000);
    QVERIFY2(lapse.elapsed() <= (kLeaseSeconds + 2) * 1000, qPrintable(QString::number(lapse.elapsed())));
    QCOMPARE(QJsonDocument::fromJson(command({"status", "--json"}).out.toUtf8())
                 .object()
                 .value("sessions")
                 .toArray(),
        QJsonArray());

    // The next log-in replaces nobody: its notice is a log-in, not a kick.
    auto again = chat("alice", shortLease);
    QVERIFY(again);
    // `-` and `+` ask for the stream from its first entry to its last. Had the killed process left
    // its session behind, this log-in would have replaced it and added a kick.
    const QString notices = m_redis.cli({"XRANGE", m_nameSpace + ":{u:alice}:notices", "-", "+"});
    QVERIFY2(notices.contains("login") && !notices.contains("kick"), qPrintable(notices));
    // A log-out leaves no empty inbox; messages for a user who is away wait,
    // for a week.
    again->write("logout");
    QVERIFY(again->waitForLine("Logout ok"));
    QCOMPARE(m_redis.cli({"EXISTS", m_nameSpace + ":{u:alice}:inbox"}).trimmed(), "0");
    QCOMPARE(command({"send", "carol", "alice", "later"}).exitCode, 0);
    // TTL answers in whole seconds, with -1 for a key that never expires and -2 for a missing one;
    // both fail the lower bound. A week is 604800 s, so 604741 to 604800 pass, which leaves about
    // a minute for slow runs.
    const qint64 waiting = m_redis.cli({"TTL", m_nameSpace + ":{u:alice}:inbox"}).trimmed().toLongLong();
    QVERIFY2(waiting > 7 * 24 * 3600 - 60 && waiting <= 7 * 24 * 3600, qPrintable(QString::number(waiting)));
}

void TestEmulatorCommandOnService::outsideTextIsShownEscaped()
{
    // An identifier that would forge a line of status and clear the screen;
    // a host name that would set the terminal's title; both as a process
    // with Redis access may write them.
    const QString evil = QString("eve\n  mallory  since 2026\x1b[2J") + QChar(0x9b);
    // The doubled backslashes make this the visible text: `\n` and `\x1b` as typed characters, all
    // on one line.
    const QString shownEvil = "eve\\n  mallory  since 2026\\x1b[2J\\x9b";
    QCOMPARE(command({"send", "x", evil, "hi"}).exitCode, 0);
    // Written straight into Redis, as no command here would store such a session. A `since` of 0
    // is the Unix epoch, which is why the status is expected to show 1970-01-01T00:00:00.000Z.
    m_redis.cli({"HSET", m_nameSpace + ":{u:" + evil + "}:session", "token", "t", "since", "0", "host",
        "h\x1b]0;owned\x07", "pid", "7"});
    // The value holds a raw escape character and ends in a line break. `events` has to print it as
    // one line with one line end.
    m_redis.cli({"XADD", m_nameSpace + ":events", "*", "events", "{\"x\":\"\x1b[2J\"}\n"});

    const QString readable = command({"status"}).out;
    QVERIFY2(readable.contains(
                 "\n  " + shownEvil + "  since 1970-01-01T00:00:00.000Z  process 7 on h\\x1b]0;owned\\x07\n"),
        qPrintable(readable));
    // The message sent above waits for this user, so the name also appears, escaped again, in the
    // list of waiting users with a count of 1.
    QVERIFY2(readable.contains("\n  " + shownEvil + "  1\n"), qPrintable(readable));
    const QString json = command({"status", "--json"}).out;
    const QJsonObject status = QJsonDocument::fromJson(json.toUtf8()).object();
    // Parsing the JSON gives back the original characters, unlike the readable form, so a program
    // that reads it gets the true name.
    QCOMPARE(status.value("sessions").toArray().at(0).toObject().value("user").toString(), evil);
    QCOMPARE(command({"events"}).out, "{\"x\":\"\\x1b[2J\"}\n");
    QCOMPARE(
        command({"kick", "nobody\x1b[2J"}).err, "quorvel-emulator: \"nobody\\x1b[2J\" is not logged in\n");
    // No control character reaches the terminal but the lines' ends.
    for (const QString &out : {readable, json}) {
        // Other_Control takes in the control characters from 0x80 to 0x9f as well as those below
        // 0x20, so 0x9b counts. The line end is the one exception.
        for (const QChar c : out)
            QVERIFY2(c == '\n' || c.category() != QChar::Other_Control,
                qPrintable(QString::number(c.unicode(), 16)));
    }
}

void TestEmulatorCommandOnService::passwordsStayOffTheCommandLine_data()
{
    QTest::addColumn<bool>("chat"); // the demo chat, else quorvel-emulator
    // "file", "file, service in variable", "variable", "url", "none"
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("works");
    QTest::addColumn<bool>("warned");
    // Four ways to give the password, each for both programs. Only the one inside the address of
    // `--service` is expected to warn, and it still works.
    for (bool chat : {false, true}) {
        const char *program = chat ? "chat" : "command";
        QTest::addRow("%s, --password-file", program) << chat << "file" << true << false;
        QTest::addRow("%s, --password-file, QUORVEL_EMULATOR_SERVICE", program)
            << chat << "file, service in variable" << true << false;
        QTest::addRow("%s, QUORVEL_EMULATOR_PASSWORD", program) << chat << "variable" << true << false;
        QTest::addRow("%s, in --service", program) << chat << "url" << true << true;
    }
    // There is no such row for the chat, since that branch of the test demands `Login ok` and does
    // not look at works.
    QTest::newRow("command, none") << false << "none" << false << false;
}

void TestEmulatorCommandOnService::passwordsStayOffTheCommandLine()
{
    QFETCH(bool, chat);
    QFETCH(QString, how);
    QFETCH(bool, works);
    QFETCH(bool, warned);
    // A server of its own, because the password has to be demanded from the start and m_redis is
    // started without one.
    RedisServer guarded;
    guarded.setExtraArguments({"--requirepass", "s3cret"});
    QUORVEL_START_REDIS(guarded);
    QTemporaryDir dir;
    QFile file(dir.filePath("password"));
    // Seven bytes: the six of the password and a line break, as an editor would leave it. The
    // log-in works only if the break is not taken as part of the password.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("s3cret\n") == 7);
    file.close();

    const QString address = QStringLiteral("127.0.0.1:%1").arg(guarded.port());
    QProcessEnvironment environment = sharedEnvironment(QString(), m_nameSpace);
    // Removed so that the address comes only from the way that the row names, not from a variable
    // set beforehand.
    environment.remove("QUORVEL_EMULATOR_SERVICE");
    QStringList arguments {"--service", (how == "url" ? "redis://:s3cret@" : "redis://") + address};
    if (how.startsWith("file"))
        arguments += {"--password-file", file.fileName()};
    // This row also begins with `file`, so the password arguments are in place already. The first
    // call drops `--service` and takeFirst moves the address into the variable, which leaves just
    // `--password-file` and its path.
    if (how == "file, service in variable") {
        arguments.removeFirst();
        environment.insert("QUORVEL_EMULATOR_SERVICE", arguments.takeFirst());
    }
    if (how == "variable")
        environment.insert("QUORVEL_EMULATOR_PASSWORD", "s3cret");
    const QString warning = chat ? "warning: ps shows the password in --service to every user of this machine"
                                 : "quorvel-emulator: warning: ps shows the password in --service";
    QByteArray err;
    if (chat) {
        ChildProcess process(
            QStringLiteral(QUORVEL_CHAT), arguments + QStringList {"--downloads", dir.path()}, environment);
        QVERIFY(process.started());
        process.write("login alice");
        QVERIFY2(process.waitForLine("Login ok"), process.report().constData());
        err = process.standardError();
    } else {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QUORVEL_EMULATOR_COMMAND), arguments + QStringList {"status"});
        QVERIFY(process.waitForFinished(30000));
        // Covers both outcomes: the row without a password must end with a code other than 0.
        QCOMPARE(process.exitCode() == 0, works);
        err = process.readAllStandardError();
    }
    // Compared with warned and not just checked for presence, so that a warning where none is due
    // fails as well.
    QCOMPARE(err.contains(warning.toUtf8()), warned);
    // Nothing that the programs say shows the password.
    QVERIFY2(!err.contains("s3cret"), err.constData());
}

// Qt Test calls a data function before init() runs for its rows. These signatures are therefore
// made under the namespace of the test before, or an empty one, and used under another, so they
// must not depend on it.
void TestEmulatorCommandOnService::signedLogInsOnTheSharedService_data()
{
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QString>("result");

    const QString signature = command({"sign", "alice", "--expires", "600"}).out.trimmed();
    QTest::newRow("from sign") << signature << "Login ok";
    // The last character becomes 1 if it was 0, and 0 otherwise. It thus differs in each case
    // while the length stays the same, and the log-in must fail for the content alone.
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
    // Started here and not through chat(), which takes no signature and does not add the secret.
    // The `login` line below carries the signature as its second argument.
    ChildProcess alice(QStringLiteral(QUORVEL_CHAT), {"--downloads", QDir::tempPath()}, environment);
    QVERIFY(alice.started());
    alice.write("login alice " + signature.toUtf8());
    QVERIFY(alice.waitForLine(result));
    // The signature stays in the process: neither the status nor the events
    // show it.
    QVERIFY(!command({"status", "--json"}).out.contains(signature.section('.', 1)));
    // Waits for an outcome of alice's, since the events reach the stream a moment later. Looking
    // at once could find nothing simply because nothing was there yet.
    const QStringList events = eventsOnceThere([](const QJsonObject &event) {
        return event.value("event") == "outcome" && event.value("user") == "alice";
    });
    QVERIFY(!events.join('\n').contains(signature.section('.', 1)));
}

void TestEmulatorCommandOnService::anExpiringSignatureForcesTheSessionOffline()
{
    QProcessEnvironment environment = sharedEnvironment(m_redis.url(), m_nameSpace);
    environment.insert("QUORVEL_EMULATOR_SECRET", QString::fromUtf8(kSecret));
    ChildProcess alice(QStringLiteral(QUORVEL_CHAT), {"--downloads", QDir::tempPath()}, environment);
    QVERIFY(alice.started());
    // Eight seconds leave time to start the command, pass the signature on and log in before it
    // runs out, and still keep the wait for the forced end short.
    alice.write("login alice " + command({"sign", "alice", "--expires", "8"}).out.trimmed().toUtf8());
    QVERIFY(alice.waitForLine("Login ok"));
    QVERIFY(alice.waitForLine("forced offline: signature expired"));
    // Ended on the service too: the status has no session left.
    const QJsonObject status = QJsonDocument::fromJson(command({"status", "--json"}).out.toUtf8()).object();
    QCOMPARE(status.value("sessions").toArray(), QJsonArray());
    // Renewed with a fresh signature.
    alice.write("login alice " + command({"sign", "alice", "--expires", "600"}).out.trimmed().toUtf8());
    // The first log-in has printed one `Login ok` already, so the second is recognised by the
    // count of 2.
    QVERIFY(alice.waitForCount("Login ok", 2));
}

void TestEmulatorCommandOnService::serviceErrorsAreOneLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    // True has the test point the command at a stopped server and fill the `%1` in the expected
    // text with its address. In these rows an unreachable service gives exit code 1 and wrong
    // arguments give 2.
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
        << "quorvel-emulator: unknown operation \"Send\" (one of TIMLogin, TIMLogout, SendMsg, "
           "TIMCreateGroupV2, "
           "TIMApplyJoinGroup, TIMQuitGroup, TIMGetGroupMembers, GetFileFromFileElem)";
    QTest::newRow("share above 1") << QStringList {"fault", "set", "SendMsg", "1.5", "6014"} << false << 2
                                   << "quorvel-emulator: SHARE must be a number from 0 to 1, not \"1.5\"";
    QTest::newRow("code not a number") << QStringList {"fault", "set", "SendMsg", "1", "x"} << false << 2
                                       << "quorvel-emulator: CODE must be a whole number from -2147483648 to "
                                          "2147483647, not \"x\"";
    QTest::newRow("negative delay") << QStringList {"delay",
        "-5"} << false << 2 << "quorvel-emulator: MS must be a whole number from 0 to 86400000, not \"-5\"";
    QTest::newRow("unknown fault action") << QStringList {"fault",
        "toggle"} << false << 2 << "quorvel-emulator: unknown fault action \"toggle\" (set or clear)";
    QTest::newRow("fault set without code")
        << QStringList {"fault", "set", "SendMsg", "1"} << false << 2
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
        // The server picks and gives up its port within this block, and the url is copied out
        // before the object goes. The command then meets a refused connection at an address that
        // is well formed.
        RedisServer stopped;
        QUORVEL_START_REDIS(stopped);
        url = stopped.url();
        stopped.stop();
        error = error.arg(url);
    }
    // With unreachable false the url is still empty, so command() falls back to m_redis and the
    // error must come from the arguments.
    const Run run = command(arguments, url);
    QCOMPARE(run.exitCode, exitCode);
    // All of standard error is compared, so a second line or a missing line end fails too.
    QCOMPARE(run.err, error + '\n');
}

void TestEmulatorCommandOnService::exportThenImportGivesTheSameExport()
{
    QCOMPARE(command({"import", exampleFile("fixtures/team.json")}).err, QString());
    const Run exported = command({"export"});
    QCOMPARE(exported.exitCode, 0);
    QCOMPARE(schemaProblem(exported.out.toUtf8()), QString());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString saved = dir.filePath("saved.json");
    // `--output` must write the same bytes as standard output shows, which the comparison with the
    // first export checks.
    QCOMPARE(command({"export", "--output", saved}).exitCode, 0);
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), exported.out);

    // The fixture's groups and settings are the service's; its file is now
    // a stored file in carol's tag, its bytes as they were.
    const QJsonObject example = QJsonDocument::fromJson(exampleContent("fixtures/team.json")).object();
    const QJsonObject state = QJsonDocument::fromJson(exported.out.toUtf8()).object();
    QCOMPARE(state.value("groups"), example.value("groups"));
    QCOMPARE(state.value("settings"), example.value("settings"));
    const QJsonArray files = state.value("files").toArray();
    QCOMPARE(files.size(), 1);
    QCOMPARE(files.at(0)["content"], example.value("files")[0]["content"]);
    QCOMPARE(files.at(0)["file"].toString(), QStringLiteral("u:carol/notes"));

    // A namespace that holds more is replaced only when asked.
    const Run refused = command({"import", saved});
    QCOMPARE(refused.exitCode, 1);
    QCOMPARE(refused.err,
        "quorvel-emulator: the namespace \"" + m_nameSpace
            + "\" holds more than its starting state; --replace replaces it\n");
    QCOMPARE(command({"import", saved, "--replace"}).exitCode, 0);
    // An export that is read back and exported again must give the same text, down to order and
    // formatting.
    QCOMPARE(command({"export"}).out, exported.out);

    // carol's chat gets what waits for her, the file's bytes too.
    auto carol = chat("carol");
    QVERIFY(carol);
    QVERIFY2(carol->waitForLine("message from bob: are you there?"), carol->report());
    QVERIFY2(carol->waitForLine("message from team: stand-up at ten"), carol->report());
    QVERIFY2(carol->waitForLine("received file \"notes.txt\" (23 bytes)", 30000, true), carol->report());
}

void TestEmulatorCommandOnService::badFixturesChangeNothingOnTheService_data()
{
    QTest::addColumn<QByteArray>("fixture");
    QTest::addColumn<QString>("error");
    for (const BadFixture &bad : badFixtures())
        QTest::newRow(bad.name) << bad.fixture << bad.error;
}

void TestEmulatorCommandOnService::badFixturesChangeNothingOnTheService()
{
    QFETCH(QByteArray, fixture);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("bad.json");
    QVERIFY(writeFile(path, fixture));
    // Something that a replace would remove.
    QCOMPARE(command({"send", "bob", "carol", "kept"}).exitCode, 0);
    const Run before = command({"export"});
    QCOMPARE(before.exitCode, 0);

    // `--replace` rules out the refusal for a namespace that is not empty, which gives 1. The
    // expected 2 can then come only from the fixture itself.
    const Run refused = command({"import", path, "--replace"});
    QCOMPARE(refused.exitCode, 2);
    QCOMPARE(refused.err, "quorvel-emulator: " + error + '\n');
    QCOMPARE(command({"export"}).out, before.out);
}

void TestEmulatorCommandOnService::peersAnswerAsSessionsUntilStopped()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString team = dir.filePath("team.json");
    // The group has to exist before the peers start, since grace joins it, and alice is a member
    // from the outset although she is not logged in.
    QVERIFY(writeFile(team, R"({"groups": [{"group": "team", "members": ["alice"]}]})"));
    QCOMPARE(command({"import", team}).err, QString());

    // The same file given as rules: its `groups` is valid in a fixture but not in rules, so the
    // command ends with 2 and names the field.
    const Run bad = command({"peers", team});
    QCOMPARE(bad.exitCode, 2);
    QCOMPARE(bad.err, QStringLiteral("quorvel-emulator: rules.groups: not a field of this object\n"));

    ChildProcess peers(QStringLiteral(QUORVEL_EMULATOR_COMMAND), {"peers", exampleFile("peers/rules.json")},
        sharedEnvironment(m_redis.url(), m_nameSpace));
    QVERIFY2(peers.waitForLine("quorvel-emulator peers: dave, erin, frank, grace logged in"), peers.report());
    QStringList users;
    for (const QJsonValue session : QJsonDocument::fromJson(command({"status", "--json"}).out.toUtf8())
                                        .object()
                                        .value("sessions")
                                        .toArray())
        users.append(session["user"].toString());
    QCOMPARE(users, (QStringList {"dave", "erin", "frank", "grace"}));

    // grace joined team and greeted alice, who was away; dave answers by his rules.
    auto alice = chat("alice");
    QVERIFY(alice);
    QVERIFY2(alice->waitForLine("message from team: hello team, grace here"), alice->report());
    alice->write("send dave ping world");
    QVERIFY2(alice->waitForLine("message from dave: pong world, from dave"), alice->report());
    alice->write("gsend team hi all");
    QVERIFY(alice->waitForLine("C2G ok"));
    alice->write("send dave what now?");
    QVERIFY2(alice->waitForLine("message from dave: dave got: what now?"), alice->report());

    // Stopped, the peers log out.
    QCOMPARE(::kill(pid_t(peers.processId()), SIGTERM), 0);
    QVERIFY2(peers.waitForExit(), peers.report());
    QCOMPARE(peers.exitCode(), 0);
    // The list is used again, so the four names from the first status have to go first.
    users.clear();
    for (const QJsonValue session : QJsonDocument::fromJson(command({"status", "--json"}).out.toUtf8())
                                        .object()
                                        .value("sessions")
                                        .toArray())
        users.append(session["user"].toString());
    // alice's chat is still running and keeps her session, which shows that stopping the peers
    // ends their sessions and no other.
    QCOMPARE(users, QStringList {"alice"});
}
// The guiless main sets up a QCoreApplication, so the tests have the event loop that their waits
// need without a display.
QTEST_GUILESS_MAIN(TestEmulatorCommandOnService)
#include "tst_emulator_command_on_service.moc"
