// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The shared service in one process, through the facade: the same rules and
// codes as the embedded service, messages kept for the next log-in, the
// namespace and its reset, and what an unreachable Redis does.
#include "child_process.h"
#include "fixture_files.h"
#include "redis_server.h"
#include "stdout_capture.h"
#include "tcp_proxy.h"
#include "wall_clock_step.h"

#include <quorvel/quorvel.h>
#include <tim.h>
#include <tim_emulator.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

// The bound within which a request fails while Redis is unreachable, from
// its answer's due time; with room for a loaded machine.
constexpr int kUnavailableBoundMs = 3000;
constexpr int kSlackMs = 2000;

// What the facade reports. Collected in the emitting thread, as plain
// strings, so that no Qt value crosses threads.
class Recorder
{
public:
    Recorder()
    {
        Quorvel *facade = Quorvel::getInstance();
        m_connections = {
            QObject::connect(
                facade, &Quorvel::sigResult, facade,
                [this](const QJsonObject &result) { append(&m_results, describe(result)); },
                Qt::DirectConnection),
            QObject::connect(
                facade, &Quorvel::sigRecMsg, facade,
                [this](const QString &peer, const QString &info) {
                    append(&m_messages, (peer + ": " + info).toStdString());
                },
                Qt::DirectConnection),
            QObject::connect(
                facade, &Quorvel::sigRecFile, facade,
                [this](const QString &name, const char *bytes, uint32_t length) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_files.emplace_back(name.toStdString(), std::string(bytes, length));
                },
                Qt::DirectConnection),
            QObject::connect(
                facade, &Quorvel::sigKickOffline, facade,
                [this] {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    ++m_kicks;
                    m_kickReasons.push_back(timemu::lastSessionEnd());
                },
                Qt::DirectConnection),
        };
    }
    ~Recorder()
    {
        for (const QMetaObject::Connection &connection : m_connections)
            QObject::disconnect(connection);
    }

    QStringList results() const { return copy(m_results); }
    QStringList messages() const { return copy(m_messages); }
    // Received files by name.
    std::vector<std::pair<std::string, std::string>> files() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_files;
    }
    int kicks() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_kicks;
    }
    // lastSessionEnd() as each forced-offline notice came.
    QStringList kickReasons() const { return copy(m_kickReasons); }

private:
    static std::string describe(const QJsonObject &result)
    {
        QString line = result.value("RequstType").toString();
        if (!result.value("Success").toBool()) {
            line += " failed " + QString::number(result.value("ErrorCode").toInt());
        } else {
            line += " ok";
            if (result.contains("ids")) {
                QStringList ids;
                for (const QJsonValue &id : result.value("ids").toArray())
                    ids.append(id.toString());
                line += ": " + ids.join(',');
            }
        }
        return line.toStdString();
    }
    void append(std::vector<std::string> *lines, std::string line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        lines->push_back(std::move(line));
    }
    QStringList copy(const std::vector<std::string> &lines) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QStringList out;
        for (const std::string &line : lines)
            out.append(QString::fromStdString(line));
        return out;
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_results;
    std::vector<std::string> m_messages;
    std::vector<std::pair<std::string, std::string>> m_files;
    int m_kicks = 0;
    std::vector<std::string> m_kickReasons;
    std::vector<QMetaObject::Connection> m_connections;
};

// Runs one command ("login alice", "send bob hi", "gsend team hi", "create
// team", "join team", "quit team", "members team", "logout") and waits for
// its outcome.
QString run(Recorder &recorder, const QString &command)
{
    Quorvel *facade = Quorvel::getInstance();
    const QStringList words = command.split(' ');
    const QString &verb = words.at(0);
    const QString target = words.value(1);
    const QString rest = words.mid(2).join(' ');
    const int before = recorder.results().size();
    if (verb == "login")
        facade->login(0, target, 0, "signature");
    else if (verb == "logout")
        facade->logout();
    else if (verb == "send")
        facade->sendC2CMsg(target, rest);
    else if (verb == "gsend")
        facade->sendC2GMsg(target, rest);
    else if (verb == "file")
        facade->sendC2CFile(target, rest);
    else if (verb == "gfile")
        facade->sendC2GFile(target, rest);
    else if (verb == "create")
        facade->createGroup(target);
    else if (verb == "join")
        facade->joinGroup(target);
    else if (verb == "quit")
        facade->quitGroup(target);
    else if (verb == "members")
        facade->queryGroupMemberList(target);
    else
        return "unknown command " + command;
    if (!QTest::qWaitFor([&] { return recorder.results().size() > before; }, 15000))
        return "no outcome";
    return recorder.results().at(before);
}

// The batches that the facade's observer gets, by their sizes, counted on
// the way to it.
struct BatchSizes {
    const MessageObserver *facade = nullptr;
    std::mutex mutex;
    std::vector<uint32_t> sizes;
};
BatchSizes g_batches;

void countThenForward(TIMMessageHandle *messages, uint32_t count, void *)
{
    {
        std::lock_guard<std::mutex> lock(g_batches.mutex);
        g_batches.sizes.push_back(count);
    }
    g_batches.facade->newMessages(messages, count, g_batches.facade->userData);
}

// An observer that makes a call on its first batch, which may end its own
// session, and then hands every batch to the facade's.
struct EndingObserver {
    const MessageObserver *facade = nullptr;
    QString call;
    std::atomic<bool> called {false};
};
EndingObserver g_ending;

void endThenForward(TIMMessageHandle *messages, uint32_t count, void *)
{
    if (!g_ending.called.load()) {
        if (g_ending.call == "TIMUninit")
            TIMUninit();
        else if (g_ending.call == "setService")
            timemu::setService({});
        g_ending.called = true;
    }
    g_ending.facade->newMessages(messages, count, g_ending.facade->userData);
}

// An observer that takes its time over a batch, noting when it began and
// when it was done.
struct SlowObserver {
    const MessageObserver *facade = nullptr;
    std::atomic<bool> began {false};
    std::atomic<bool> done {false};
};
SlowObserver g_slow;

void slowlyForward(TIMMessageHandle *messages, uint32_t count, void *)
{
    g_slow.began = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    g_slow.facade->newMessages(messages, count, g_slow.facade->userData);
    g_slow.done = true;
}

// The facade's observer and outcomes, each noting whether another ran at
// the same time.
struct Overlaps {
    const MessageObserver *facade = nullptr;
    std::atomic<int> inside {0};
    std::atomic<int> overlaps {0};

    void enter()
    {
        if (inside.fetch_add(1) != 0)
            ++overlaps;
    }
    void leave() { --inside; }
};
Overlaps g_overlaps;

void noteOverlapThenForward(TIMMessageHandle *messages, uint32_t count, void *)
{
    g_overlaps.enter();
    g_overlaps.facade->newMessages(messages, count, g_overlaps.facade->userData);
    // Long enough that an answer would run meanwhile, were it let.
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    g_overlaps.leave();
}

// The messages of the batches that the facade's observer has returned from.
struct ReturnedMessages {
    const MessageObserver *facade = nullptr;
    std::atomic<uint32_t> count {0};
};
ReturnedMessages g_returned;

void forwardThenCount(TIMMessageHandle *messages, uint32_t count, void *)
{
    g_returned.facade->newMessages(messages, count, g_returned.facade->userData);
    g_returned.count += count;
}

} // namespace

class TestSharedService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void rulesAreTheEmbeddedServicesRules_data();
    void rulesAreTheEmbeddedServicesRules();
    void messagesWaitForTheNextLogInInOrder();
    void fixturesRoundTripThroughTheControlInterface();
    void undeliveredMessagesCountsWhatTheInboxHolds();
    void resetEmptiesTheNamespaceForEveryone();
    void namespacesStayApart();
    void aLostLobbyComesBackThoughSeededSurvived();
    void aGroupMessageThatFailsPartWayCountsTheMembersReached();
    void aGroupMessageUnderFaultsCountsExactlyTheMembersReached_data();
    void aGroupMessageUnderFaultsCountsExactlyTheMembersReached();
    void aSendToAPeerGoesOnWhileAGroupMessageIsWritten();
    void groupMessagesWrittenWhenTheEmulatorStopsKeepTheirOutcomes();
    void aUrlThatDoesNotParseChangesNothing_data();
    void aUrlThatDoesNotParseChangesNothing();
    void environmentChoosesTheServiceAtReset();
    void unreachableRedisFailsEveryRequestWithinTheBound_data();
    void unreachableRedisFailsEveryRequestWithinTheBound();
    void aHungRedisFailsRequestsAndIsUsedAgainOnceBack();
    void aHangLongerThanTheInboxReadKeepsTheSession();
    void aSendJustBeforeRedisIsBackKeepsItsOwnTime();
    void aSteppedWallClockMovesNoDeadline();
    void oneProcessSwitchesUsers();
    void forceOfflineEndsTheSessionThroughRedis();
    void aConnectionThatRedisClosedNeverEndsTheProcess();
    void filesTravelInPiecesAndComeBackWhole();
    void aFileOverTheLimitFailsItsSend();
    void anExpiredFileFailsItsDownload();
    void aBacklogComesInBoundedBatches_data();
    void aBacklogComesInBoundedBatches();
    void failedAcknowledgementsOutliveTheSession();
    void anObserverMayEndItsOwnSession_data();
    void anObserverMayEndItsOwnSession();
    void deliveriesNeverRunBesideTheAnswers();
    void uninitWaitsForTheObserverInTheAnswerThreadsPlace();
    void aLogOutWaitsForItsFailedAcknowledgements();
    void aFullRedisStoresNothing_data();
    void aFullRedisStoresNothing();
    void acknowledgementsGoBeforeWhatMustNotSeeThem_data();
    void moreReplicasThanTheMasterHasFailEverySendThatStillComesOnce();
    void acknowledgementsGoBeforeWhatMustNotSeeThem();

private:
    std::unique_ptr<ChildProcess> peer(const QStringList &arguments);
    // Logs alice in without a service delay, observer before the facade's
    // observer, which facade is set to.
    void logInAliceBefore(Recorder &recorder, MessageObserver *observer, const MessageObserver **facade);

    void useShared(const QString &nameSpace = QString());
    // The shared service as an ACL user that may do all but acknowledge
    // (XDEL), until the test lets it; false when it cannot be chosen.
    bool useSharedWithoutAcknowledgements();
    void letAcknowledge();
    void dropUserWithoutAcknowledgements();
    // The shared service through a proxy of the test's, started now.
    void useSharedThrough(TcpProxy &proxy);
    // "team", created by alice, joined by each member.
    void makeTeam(Recorder &recorder, const QStringList &members);
    // The latest outcome event of a message to "team" in the namespace's
    // stream, waited for until it has that code; empty when none came.
    QString teamOutcomeEvent(const QString &code);
    // A file of that many bytes, none of them alike in a row.
    QString fileOf(qint64 size);

    QTemporaryDir m_files;

    RedisServer m_redis;
    QString m_nameSpace;
};

void TestSharedService::initTestCase()
{
    QUORVEL_START_REDIS(m_redis);
    Quorvel::getInstance()->initIM();
}

void TestSharedService::cleanupTestCase()
{
    timemu::setService({});
}

void TestSharedService::init()
{
    qunsetenv("QUORVEL_EMULATOR_SERVICE");
    timemu::reset();
    Quorvel::getInstance()->initIM();
    m_nameSpace = "test-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void TestSharedService::useShared(const QString &nameSpace)
{
    QVERIFY(timemu::setService(
        m_redis.url().toStdString(), (nameSpace.isEmpty() ? m_nameSpace : nameSpace).toStdString()));
}

bool TestSharedService::useSharedWithoutAcknowledgements()
{
    m_redis.cli({"ACL", "SETUSER", "noack", "on", ">noack-pw", "~*", "&*", "+@all", "-xdel"});
    const QString url = "redis://noack:noack-pw@127.0.0.1:" + QString::number(m_redis.port());
    return timemu::setService(url.toStdString(), m_nameSpace.toStdString());
}

void TestSharedService::letAcknowledge()
{
    m_redis.cli({"ACL", "SETUSER", "noack", "+xdel"});
}

void TestSharedService::dropUserWithoutAcknowledgements()
{
    timemu::setService({});
    m_redis.cli({"ACL", "DELUSER", "noack"});
}

void TestSharedService::useSharedThrough(TcpProxy &proxy)
{
    QString error;
    QVERIFY2(proxy.start(m_redis.port(), &error), qPrintable(error));
    QVERIFY(timemu::setService(proxy.url().toStdString(), m_nameSpace.toStdString()));
}

void TestSharedService::makeTeam(Recorder &recorder, const QStringList &members)
{
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    QCOMPARE(run(recorder, "create team"), "CreateGroup ok");
    for (const QString &member : members) {
        QCOMPARE(run(recorder, "login " + member), "Login ok");
        QCOMPARE(run(recorder, "join team"), "JoinGroup ok");
    }
}

QString TestSharedService::teamOutcomeEvent(const QString &code)
{
    QString event;
    const bool came = QTest::qWaitFor(
        [&] {
            const QString stream = m_redis.cli({"--raw", "XRANGE", m_nameSpace + ":events", "-", "+"});
            for (const QString &line : stream.split('\n')) {
                if (line.contains("\"event\":\"outcome\"") && line.contains("\"group\":\"team\""))
                    event = line;
            }
            return event.contains("\"code\":" + code + ',');
        },
        10000);
    if (!came)
        qWarning("no outcome event of the group message with code %s came; the last: %s", qPrintable(code),
            qPrintable(event));
    return came ? event : QString();
}

void TestSharedService::rulesAreTheEmbeddedServicesRules_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("outcomes");
    QTest::newRow("no session") << QStringList {"send bob hi", "create g", "join lobby", "members lobby",
        "logout"}
                                << QStringList {"C2C failed 70003", "CreateGroup failed 70003",
                                       "JoinGroup failed 70003", "MemberList failed 70003",
                                       "Logout failed 70003"};
    QTest::newRow("log-in and log-out") << QStringList {"login alice", "logout", "logout",
        "login alice"} << QStringList {"Login ok", "Logout ok", "Logout failed 70003", "Login ok"};
    QTest::newRow("peers") << QStringList {"login alice", "send bob hi", "send  x"}
                           << QStringList {"Login ok", "C2C ok", "C2C failed 70005"};
    QTest::newRow("groups") << QStringList {"login alice", "create team", "create team", "join team",
        "members team", "join nowhere", "quit nowhere", "members nowhere", "quit team", "quit team",
        "members team", "join team", "join lobby", "members lobby", "create ", "gsend nowhere x",
        "gsend team x"}
                            << QStringList {"Login ok", "CreateGroup ok", "CreateGroup failed 70010",
                                   "JoinGroup failed 70011", "MemberList ok: alice", "JoinGroup failed 70009",
                                   "QuitGroup failed 70009", "MemberList failed 70009", "QuitGroup ok",
                                   "QuitGroup failed 70012", "MemberList ok: ", "JoinGroup ok",
                                   "JoinGroup ok", "MemberList ok: echo,alice", "CreateGroup failed 70005",
                                   "C2G failed 70009", "C2G ok"};
    QTest::newRow("group messages need membership")
        << QStringList {"login bob", "gsend lobby x", "join lobby", "gsend lobby x", "quit lobby",
               "gsend lobby x"}
        << QStringList {
               "Login ok", "C2G failed 70012", "JoinGroup ok", "C2G ok", "QuitGroup ok", "C2G failed 70012"};
}

void TestSharedService::rulesAreTheEmbeddedServicesRules()
{
    QFETCH(QStringList, commands);
    QFETCH(QStringList, outcomes);
    for (bool shared : {false, true}) {
        timemu::reset();
        Quorvel::getInstance()->initIM();
        if (shared)
            useShared(m_nameSpace + (shared ? "-shared" : ""));
        Recorder recorder;
        QStringList got;
        for (const QString &command : std::as_const(commands))
            got.append(run(recorder, command));
        QCOMPARE(got, outcomes);
    }
}

void TestSharedService::messagesWaitForTheNextLogInInOrder()
{
    // Through the unix socket, which the other cases do not use.
    QVERIFY(timemu::setService(m_redis.socketUrl().toStdString(), m_nameSpace.toStdString()));
    Recorder recorder;
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    for (int i = 1; i <= 3; ++i)
        QCOMPARE(run(recorder, "send bob text " + QString::number(i)), "C2C ok");
    QCOMPARE(run(recorder, "send echo ping"), "C2C ok");
    QCOMPARE(run(recorder, "send alice self"), "C2C ok");
    QTRY_COMPARE_WITH_TIMEOUT(recorder.messages(), (QStringList {"echo: ping", "alice: self"}), 15000);
    // bob logs in here: alice's session ends, bob's texts wait for him.
    QCOMPARE(run(recorder, "login bob"), "Login ok");
    QTRY_COMPARE_WITH_TIMEOUT(recorder.messages(),
        (QStringList {"echo: ping", "alice: self", "alice: text 1", "alice: text 2", "alice: text 3"}),
        15000);
    // Acknowledged once the observer returned: not delivered again.
    QCOMPARE(run(recorder, "login bob"), "Login ok");
    QCOMPARE(run(recorder, "send bob last"), "C2C ok");
    QTRY_COMPARE_WITH_TIMEOUT(recorder.messages().size(), 6, 15000);
    QCOMPARE(recorder.messages().last(), "bob: last");
    QCOMPARE(recorder.kicks(), 0);
}

void TestSharedService::undeliveredMessagesCountsWhatTheInboxHolds()
{
    useShared();
    Recorder recorder;
    QCOMPARE(run(recorder, "login bob"), "Login ok");
    for (const char *text : {"one", "two", "three"})
        QCOMPARE(run(recorder, QStringLiteral("send alice ") + QLatin1String(text)), "C2C ok");
    QCOMPARE(timemu::undeliveredMessages(), std::size_t(0)); // bob's inbox is empty
    // Read at once, delivered a long service delay later: until then they
    // are alice's, undelivered, in Redis.
    QVERIFY(timemu::setServiceDelay(std::chrono::milliseconds(1500)));
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    QCOMPARE(timemu::undeliveredMessages(), std::size_t(3));
    QVERIFY(recorder.messages().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(recorder.messages().size(), 3, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(timemu::undeliveredMessages(), std::size_t(0), 15000);
    QCOMPARE(run(recorder, "logout"), "Logout ok");
    QCOMPARE(timemu::undeliveredMessages(), std::size_t(0));
}

void TestSharedService::resetEmptiesTheNamespaceForEveryone()
{
    qputenv("QUORVEL_EMULATOR_SERVICE", m_redis.url().toUtf8());
    qputenv("QUORVEL_EMULATOR_NAMESPACE", m_nameSpace.toUtf8());
    timemu::reset();
    Quorvel::getInstance()->initIM();
    Recorder recorder;
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    QCOMPARE(run(recorder, "create team"), "CreateGroup ok");
    QCOMPARE(run(recorder, "quit lobby"), "QuitGroup failed 70012");
    QCOMPARE(run(recorder, "send bob waiting"), "C2C ok");
    QVERIFY(m_redis.cli({"KEYS", m_nameSpace + ":*"}).contains("{g:team}"));

    timemu::reset();
    qunsetenv("QUORVEL_EMULATOR_NAMESPACE");
    Quorvel::getInstance()->initIM();
    QCOMPARE(run(recorder, "login bob"), "Login ok");
    QCOMPARE(run(recorder, "join team"), "JoinGroup failed 70009");
    QCOMPARE(run(recorder, "members lobby"), "MemberList ok: echo");
    QVERIFY(!m_redis.cli({"KEYS", m_nameSpace + ":*"}).contains("{g:team}"));
    QTest::qWait(200);
    QVERIFY(recorder.messages().isEmpty());
}

void TestSharedService::aLostLobbyComesBackThoughSeededSurvived()
{
    Recorder recorder;
    useShared();
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    QCOMPARE(run(recorder, "join lobby"), "JoinGroup ok");
    // What an evicting Redis may do: the lobby's keys gone, "seeded" left.
    const QString lobby = m_nameSpace + ":{g:lobby}:";
    m_redis.cli({"DEL", lobby + "group", lobby + "members"});
    QCOMPARE(m_redis.cli({"EXISTS", lobby + "seeded"}), "1");
    QCOMPARE(run(recorder, "members lobby"), "MemberList failed 70009");
    // The next connection gives the namespace its starting state again.
    m_redis.cli({"CLIENT", "KILL", "TYPE", "normal"});
    QCOMPARE(run(recorder, "members lobby"), "MemberList ok: echo");
}

void TestSharedService::aGroupMessageThatFailsPartWayCountsTheMembersReached()
{
    Recorder recorder;
    useShared();
    makeTeam(recorder, {"bob", "carol"});
    // A user whose ACL reaches carol's keys but not bob's: alice's group
    // message gets to one member of two.
    const QString ns = m_nameSpace;
    m_redis.cli({"ACL", "SETUSER", "partial", "on", ">partial-pw", "&*", "+@all", "~" + ns + ":{u:alice}:*",
        "~" + ns + ":{u:carol}:*", "~" + ns + ":{g:*", "~" + ns + ":events",
        "~" + ns + ":{" + ns + ":events}:*", "~" + ns + ":control"});
    QVERIFY(timemu::setService(
        QStringLiteral("redis://partial:partial-pw@127.0.0.1:%1").arg(m_redis.port()).toStdString(),
        ns.toStdString()));
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    QCOMPARE(run(recorder, "gsend team for all"), "C2G failed 70015");
    QCOMPARE(m_redis.cli({"XLEN", ns + ":{u:carol}:inbox"}), "1");
    QCOMPARE(m_redis.cli({"XLEN", ns + ":{u:bob}:inbox"}), "0");
    // Its outcome event counts the member reached.
    const QString outcome = teamOutcomeEvent("70015");
    QVERIFY2(outcome.contains("\"group\":\"team\"") && outcome.contains("\"code\":70015")
            && outcome.endsWith(",\"reached\":1}"),
        qPrintable(outcome));
    useShared();
    m_redis.cli({"ACL", "DELUSER", "partial"});
}

void TestSharedService::aGroupMessageUnderFaultsCountsExactlyTheMembersReached_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("someReached");
    // Writes that reach Redis at once and whose replies come after the
    // deadline: the members have the message, and only Redis can tell.
    QTest::newRow("replies later than the deadline") << "late replies" << true;
    QTest::newRow("Redis stopped") << "stopped" << false;
    QTest::newRow("a fault on purpose") << "fault" << false;
    QTest::newRow("not logged in") << "logged out" << false;
    QTest::newRow("not a member") << "quit" << false;
}

void TestSharedService::aGroupMessageUnderFaultsCountsExactlyTheMembersReached()
{
    QFETCH(QString, fault);
    QFETCH(bool, someReached);
    Recorder recorder;
    useShared();
    const QStringList members {"bob", "carol", "dave"};
    makeTeam(recorder, members);
    TcpProxy proxy;
    useSharedThrough(proxy);
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    // Every connection in use before the fault, the group's too.
    QCOMPARE(run(recorder, "gsend team warm"), "C2G ok");
    const auto inboxes = [&] {
        int messages = 0;
        for (const QString &member : members)
            messages += m_redis.cli({"XLEN", m_nameSpace + ":{u:" + member + "}:inbox"}).toInt();
        return messages;
    };
    const int before = inboxes();
    QCOMPARE(before, members.size());
    if (fault == "late replies")
        proxy.setReplyDelay(std::chrono::milliseconds(1350));
    else if (fault == "stopped")
        m_redis.pause();
    else if (fault == "fault")
        QVERIFY(timemu::setFault({"SendMsg", 1.0, 6014, std::string("network down")}));
    else if (fault == "quit")
        QCOMPARE(run(recorder, "quit team"), "QuitGroup ok");
    else
        QCOMPARE(run(recorder, "logout"), "Logout ok");
    const QString outcome = run(recorder, "gsend team for all");
    m_redis.resume();
    proxy.setReplyDelay(std::chrono::milliseconds(0));
    timemu::clearFaults();
    // Learnt from Redis once it answered, the members reached may be all.
    QVERIFY2(outcome.startsWith("C2G failed") || (someReached && outcome == "C2G ok"), qPrintable(outcome));
    const QString code = outcome == "C2G ok" ? "0" : outcome.section(' ', 2);
    const QString event = teamOutcomeEvent(code);
    const QJsonObject fields = QJsonDocument::fromJson(event.toUtf8()).object();
    QVERIFY2(fields.contains("reached"), qPrintable(event));
    const int reached = inboxes() - before;
    QCOMPARE(fields.value("reached").toInt(-1), reached);
    QCOMPARE(reached > 0, someReached);
    useShared();
}

void TestSharedService::aSendToAPeerGoesOnWhileAGroupMessageIsWritten()
{
    Recorder recorder;
    useShared();
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    QCOMPARE(run(recorder, "create team"), "CreateGroup ok");
    QCOMPARE(run(recorder, "login bob"), "Login ok");
    QCOMPARE(run(recorder, "join team"), "JoinGroup ok");
    // Every round trip slow: the group message's writes take several (on a
    // connection of their own, new), a send to a peer one.
    TcpProxy proxy;
    useSharedThrough(proxy);
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    QCOMPARE(run(recorder, "send dave warm"), "C2C ok");
    proxy.setDelay(std::chrono::milliseconds(100));
    Quorvel *facade = Quorvel::getInstance();
    const int before = recorder.results().size();
    facade->sendC2GMsg("team", "for all");
    facade->sendC2CMsg("dave", "aside");
    facade->sendC2CMsg("bob", "after");
    QVERIFY2(QTest::qWaitFor([&] { return recorder.results().size() == before + 3; }, 15000),
        qPrintable("three outcomes never came, only: " + recorder.results().mid(before).join(", ")));
    // Neither send waited for the whole group message: dave is no member,
    // and bob's message waited only for his copy of the group's, before it.
    const QStringList outcomes = recorder.results().mid(before);
    QVERIFY2(outcomes == (QStringList {"C2C ok", "C2C ok", "C2G ok"}), qPrintable(outcomes.join(", ")));
    const QString bobs = m_redis.cli({"--raw", "XRANGE", m_nameSpace + ":{u:bob}:inbox", "-", "+"});
    QVERIFY2(
        bobs.indexOf("for all") >= 0 && bobs.indexOf("for all") < bobs.indexOf("after"), qPrintable(bobs));
    proxy.setDelay(std::chrono::milliseconds(0));
    useShared();
}

void TestSharedService::groupMessagesWrittenWhenTheEmulatorStopsKeepTheirOutcomes()
{
    Recorder recorder;
    useShared();
    QCOMPARE(run(recorder, "login bob"), "Login ok");
    QCOMPARE(run(recorder, "create team"), "CreateGroup ok");
    TcpProxy proxy;
    useSharedThrough(proxy);
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    QCOMPARE(run(recorder, "join team"), "JoinGroup ok");
    // Slow round trips: the first message's writes are under way, the
    // second's wait behind them, when the emulator stops.
    proxy.setDelay(std::chrono::milliseconds(100));
    Quorvel *facade = Quorvel::getInstance();
    const int before = recorder.results().size();
    facade->sendC2GMsg("team", "first");
    facade->sendC2GMsg("team", "second");
    QTest::qWait(600);
    facade->uninitIM();
    QVERIFY2(QTest::qWaitFor([&] { return recorder.results().size() == before + 2; }, 15000),
        qPrintable("two outcomes never came, only: " + recorder.results().mid(before).join(", ")));
    proxy.setDelay(std::chrono::milliseconds(0));
    // Each reported sent reached bob, and none reported failed did.
    const QStringList outcomes = recorder.results().mid(before);
    QCOMPARE(
        m_redis.cli({"XLEN", m_nameSpace + ":{u:bob}:inbox"}), QString::number(outcomes.count("C2G ok")));
    QVERIFY2(
        outcomes.count("C2G ok") + outcomes.count("C2G failed 70001") == 2, qPrintable(outcomes.join(", ")));
    useShared();
}

void TestSharedService::namespacesStayApart()
{
    Recorder recorder;
    useShared(m_nameSpace + "-a");
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    QCOMPARE(run(recorder, "create team"), "CreateGroup ok");
    useShared(m_nameSpace + "-b");
    QCOMPARE(run(recorder, "send bob hi"), "C2C failed 70003"); // switching ended the session
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    QCOMPARE(run(recorder, "join team"), "JoinGroup failed 70009");
    QCOMPARE(run(recorder, "create team"), "CreateGroup ok");
}

void TestSharedService::aUrlThatDoesNotParseChangesNothing_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("nameSpace");
    QTest::newRow("scheme") << "http://127.0.0.1:6379"
                            << "ns";
    QTest::newRow("port") << "redis://127.0.0.1:0"
                          << "ns";
    QTest::newRow("empty namespace") << "redis://127.0.0.1:6379"
                                     << "";
}

void TestSharedService::aUrlThatDoesNotParseChangesNothing()
{
    QFETCH(QString, url);
    QFETCH(QString, nameSpace);
    useShared();
    Recorder recorder;
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    QVERIFY(!timemu::setService(url.toStdString(), nameSpace.toStdString()));
    // Still the same service, session and all.
    QCOMPARE(run(recorder, "create team"), "CreateGroup ok");
    QVERIFY(m_redis.cli({"KEYS", m_nameSpace + ":*"}).contains("{g:team}"));
}

void TestSharedService::environmentChoosesTheServiceAtReset()
{
    Recorder recorder;
    qputenv("QUORVEL_EMULATOR_SERVICE", m_redis.url().toUtf8());
    qputenv("QUORVEL_EMULATOR_NAMESPACE", m_nameSpace.toUtf8());
    timemu::reset();
    qunsetenv("QUORVEL_EMULATOR_NAMESPACE");
    Quorvel::getInstance()->initIM();
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    QVERIFY(m_redis.cli({"HGET", m_nameSpace + ":{u:alice}:session", "pid"})
                .contains(QString::number(QCoreApplication::applicationPid())));

    // Without the variable: the embedded service again, with nothing of the shared one's.
    qunsetenv("QUORVEL_EMULATOR_SERVICE");
    timemu::reset();
    Quorvel::getInstance()->initIM();
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    QCOMPARE(run(recorder, "create team"), "CreateGroup ok");
    QVERIFY(!m_redis.cli({"KEYS", m_nameSpace + ":*"}).contains("{g:team}"));
    // TIMUninit and reset() ended the shared session in Redis.
    QCOMPARE(m_redis.cli({"EXISTS", m_nameSpace + ":{u:alice}:session"}), "0");
}

void TestSharedService::unreachableRedisFailsEveryRequestWithinTheBound_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("nothing listens")
        << QStringLiteral("redis://127.0.0.1:%1").arg(m_redis.port() == 1 ? 2 : 1);
    QTest::newRow("no socket") << "unix:///nonexistent/redis.sock";
    QTest::newRow("wrong password") << m_redis.url().replace("redis://", "redis://:wrong@");
}

void TestSharedService::unreachableRedisFailsEveryRequestWithinTheBound()
{
    QFETCH(QString, url);
    QVERIFY(timemu::setService(url.toStdString(), m_nameSpace.toStdString()));
    Recorder recorder;
    for (const char *command : {"login alice", "login bob", "login carol"}) {
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(run(recorder, command), "Login failed 70015");
        QVERIFY2(
            timer.elapsed() <= kUnavailableBoundMs + kSlackMs, qPrintable(QString::number(timer.elapsed())));
    }
}

void TestSharedService::aHungRedisFailsRequestsAndIsUsedAgainOnceBack()
{
    useShared();
    Recorder recorder;
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    m_redis.pause();
    QElapsedTimer timer;
    timer.start();
    const QString outcome = run(recorder, "send bob hi");
    const qint64 took = timer.elapsed();
    m_redis.resume();
    QCOMPARE(outcome, "C2C failed 70015");
    QVERIFY2(took <= kUnavailableBoundMs + kSlackMs, qPrintable(QString::number(took)));
    // Back by itself, with the session as it was.
    QTRY_COMPARE_WITH_TIMEOUT(run(recorder, "send alice back"), "C2C ok", 15000);
    QTRY_VERIFY2_WITH_TIMEOUT(
        recorder.messages().contains("alice: back"), "the message \"back\" never came", 15000);
}

void TestSharedService::aSendJustBeforeRedisIsBackKeepsItsOwnTime()
{
    // A send in the buffers of a stopped Redis, one queued behind it that
    // waits the stop out, and one that falls due just before Redis is back:
    // the first two are too late by then, the last is in time.
    useShared();
    Recorder recorder;
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    Quorvel *facade = Quorvel::getInstance();
    const int before = recorder.results().size();
    m_redis.pause();
    facade->sendC2CMsg("alice", "in the buffers");
    QTest::qWait(100);
    facade->sendC2CMsg("alice", "queued");
    QTest::qWait(1900);
    facade->sendC2CMsg("alice", "in time");
    QTest::qWait(100);
    m_redis.resume();
    QVERIFY2(QTest::qWaitFor([&] { return recorder.results().size() >= before + 3; }, 15000),
        "the three sends never all had their outcomes");
    QCOMPARE(
        recorder.results().mid(before), (QStringList {"C2C failed 70015", "C2C failed 70015", "C2C ok"}));
    QTRY_VERIFY2_WITH_TIMEOUT(
        recorder.messages().contains("alice: in time"), "the send in time never came", 15000);
    QVERIFY(!recorder.messages().contains("alice: queued"));
}

void TestSharedService::aHangLongerThanTheInboxReadKeepsTheSession()
{
    useShared();
    Recorder recorder;
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    QCOMPARE(run(recorder, "send alice before"), "C2C ok");
    QTRY_VERIFY2_WITH_TIMEOUT(
        recorder.messages().contains("alice: before"), "the message \"before\" never came", 15000);
    // Longer than a read blocks and its reply may take together.
    m_redis.pause();
    QTest::qWait(3000);
    m_redis.resume();
    QString sent;
    QString outcome;
    for (int attempt = 0; attempt < 30 && sent.isEmpty(); ++attempt) {
        const QString text = "after " + QString::number(attempt);
        outcome = run(recorder, "send alice " + text);
        if (outcome == "C2C ok")
            sent = "alice: " + text;
        else
            QTest::qWait(500);
    }
    QVERIFY2(!sent.isEmpty(), qPrintable("no send succeeded once Redis was back, the last: " + outcome));
    QTRY_VERIFY2_WITH_TIMEOUT(
        recorder.messages().contains(sent), "the message sent after the hang never came", 15000);
    // The same session, nothing twice, and no notice of an end.
    QCOMPARE(recorder.messages(), (QStringList {"alice: before", sent}));
    QCOMPARE(recorder.kicks(), 0);
}

void TestSharedService::aSteppedWallClockMovesNoDeadline()
{
    using namespace std::chrono;
    useShared();
    Recorder recorder;
    Quorvel *facade = Quorvel::getInstance();
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    // Whatever ends the test, the clock is right again.
    const WallClockStep restored(milliseconds(0));
    milliseconds offset(0);
    // Whether this program's wall clock took the step.
    const auto stepsBy = [&offset](milliseconds step) {
        const auto before = system_clock::now();
        offset += step;
        quorvel_test_set_wall_clock_offset(offset.count());
        return round<minutes>(system_clock::now() - before) == round<minutes>(step);
    };

    // An hour back, with Redis up: every send goes through.
    QVERIFY2(stepsBy(-hours(1)), "the wall clock did not step back");
    QStringList falseFailures;
    QStringList sent;
    for (int i = 0; i < 10; ++i) {
        const QString text = "back " + QString::number(i);
        const QString outcome = run(recorder, "send alice " + text);
        (outcome == "C2C ok" ? sent : falseFailures) << text + ": " + outcome;
    }
    QVERIFY2(falseFailures.isEmpty(), qPrintable("failed with Redis up: " + falseFailures.join(", ")));

    // Redis stopped, then the clock an hour ahead: sends fail within the
    // bound, and none of them takes effect once Redis wakes.
    m_redis.pause();
    QVERIFY2(stepsBy(hours(2)), "the wall clock did not step forward");
    const int before = recorder.results().size();
    const int stopped = 5;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < stopped; ++i)
        facade->sendC2CMsg("alice", "stopped " + QString::number(i));
    const bool allCame
        = QTest::qWaitFor([&] { return recorder.results().size() >= before + stopped; }, 15000);
    const qint64 took = timer.elapsed();
    m_redis.resume();
    QVERIFY2(allCame, "the outcomes of the sends during the stop never came");
    QStringList outcomes = recorder.results().mid(before);
    outcomes.removeAll("C2C failed 70015");
    QVERIFY2(outcomes.isEmpty(), qPrintable("sends during the stop: " + outcomes.join(", ")));
    QVERIFY2(took <= kUnavailableBoundMs + kSlackMs, qPrintable(QString::number(took)));

    // A send once Redis is back: by the time it comes, any send of the stop
    // that Redis applied would have come before it.
    QTRY_COMPARE_WITH_TIMEOUT(run(recorder, "send alice after"), "C2C ok", 15000);
    QTRY_VERIFY2_WITH_TIMEOUT(
        recorder.messages().contains("alice: after"), "the message sent after the stop never came", 15000);
    const QStringList failedButApplied = recorder.messages().filter(QRegularExpression("^alice: stopped "));
    QVERIFY2(failedButApplied.isEmpty(),
        qPrintable("reported failed, yet delivered: " + failedButApplied.join(", ")));
    for (const QString &text : sent)
        QVERIFY2(recorder.messages().contains("alice: " + text.section(':', 0, 0)),
            qPrintable(text + " never came"));
}

void TestSharedService::oneProcessSwitchesUsers()
{
    useShared();
    Recorder recorder;
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    QCOMPARE(run(recorder, "login bob"), "Login ok");
    // alice's session ended for good, without a notice to this process.
    QCOMPARE(m_redis.cli({"EXISTS", m_nameSpace + ":{u:alice}:session"}), "0");
    QCOMPARE(m_redis.cli({"EXISTS", m_nameSpace + ":{u:bob}:session"}), "1");
    QCOMPARE(run(recorder, "send alice for alice"), "C2C ok");
    QCOMPARE(run(recorder, "send bob for bob"), "C2C ok");
    QTRY_VERIFY2_WITH_TIMEOUT(
        recorder.messages().contains("bob: for bob"), "bob's own message never came", 15000);
    // Switching back: alice's message waited for her; bob's stays his.
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    QTRY_VERIFY2_WITH_TIMEOUT(recorder.messages().contains("bob: for alice"),
        "the message that waited for alice never came", 15000);
    QCOMPARE(run(recorder, "send alice last"), "C2C ok");
    QTRY_VERIFY2_WITH_TIMEOUT(
        recorder.messages().contains("alice: last"), "alice's last message never came", 15000);
    QCOMPARE(recorder.messages(), (QStringList {"bob: for bob", "bob: for alice", "alice: last"}));
    QCOMPARE(m_redis.cli({"EXISTS", m_nameSpace + ":{u:bob}:session"}), "0");
    QCOMPARE(recorder.kicks(), 0);
}

void TestSharedService::forceOfflineEndsTheSessionThroughRedis()
{
    useShared();
    Recorder recorder;
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    timemu::forceOffline();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.kicks(), 1, 15000);
    QCOMPARE(recorder.kickReasons(), QStringList {"kicked"});
    QCOMPARE(run(recorder, "send bob hi"), "C2C failed 70003");
    QCOMPARE(m_redis.cli({"EXISTS", m_nameSpace + ":{u:alice}:session"}), "0");
    // Without a session the notice still comes, as in the embedded service.
    timemu::forceOffline();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.kicks(), 2, 15000);
}

void TestSharedService::aConnectionThatRedisClosedNeverEndsTheProcess()
{
    // Redis closes idle connections after a second; a large write then
    // meets a closed socket, whose SIGPIPE would end the process.
    RedisServer closing;
    closing.setExtraArguments({"--timeout", "1"});
    QUORVEL_START_REDIS(closing);
    QVERIFY(timemu::setService(closing.url().toStdString(), m_nameSpace.toStdString()));
    Recorder recorder;
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    const QString path = fileOf(8 << 20);
    // The connection that answers requests has a script or a push as its
    // last command; those that poll stay. Once Redis has closed it, it stays
    // closed until the next request, even when the event stream's own
    // connection comes back a moment later with the last outcome's event:
    // the wait takes the first sight of it closed, not a later snapshot.
    static const QRegularExpression answering(QStringLiteral(" cmd=(evalsha|rpush|expire|xadd)( |$)"));
    bool closed = false;
    const auto answererClosed = [&] {
        if (!closed) {
            const QString clients = closing.cli({"CLIENT", "LIST"});
            closed = !clients.isEmpty() && !clients.contains(answering); // empty: redis-cli failed
        }
        return closed;
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        closed = false;
        QTRY_VERIFY2_WITH_TIMEOUT(answererClosed(), "Redis never closed the idle connection", 15000);
        const QString outcome = run(recorder, "file bob " + path);
        QVERIFY2(outcome == "C2CFile ok" || outcome == "C2CFile failed 70015", qPrintable(outcome));
    }
    QTRY_COMPARE_WITH_TIMEOUT(run(recorder, "send bob still here"), "C2C ok", 15000);
}

QString TestSharedService::fileOf(qint64 size)
{
    const QString path = m_files.filePath(QString::number(size) + ".bin");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QByteArray bytes(int(size), Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[int(i)] = char((i * 131 + i / 251) & 0xff);
    file.write(bytes);
    return path;
}

void TestSharedService::filesTravelInPiecesAndComeBackWhole()
{
    useShared();
    Recorder recorder;
    // Three pieces of 1 MiB and a part.
    const QString path = fileOf((3 << 20) + 17);
    const QString empty = fileOf(0);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const std::string bytes = file.readAll().toStdString();

    QCOMPARE(run(recorder, "login alice"), "Login ok");
    QCOMPARE(run(recorder, "file alice " + path), "C2CFile ok");
    QCOMPARE(run(recorder, "file bob " + path), "C2CFile ok");
    QCOMPARE(run(recorder, "file bob " + empty), "C2CFile ok");
    QTRY_COMPARE_WITH_TIMEOUT(recorder.files().size(), std::size_t(1), 15000);
    QCOMPARE(recorder.files().at(0), std::make_pair(path.toStdString(), bytes));
    QStringList pieces;
    for (const QString &key :
        m_redis.cli({"--scan", "--pattern", m_nameSpace + ":{u:*}:pieces:*"}).split('\n'))
        pieces.append(m_redis.cli({"LLEN", key}));
    pieces.sort();
    QCOMPARE(pieces, (QStringList {"1", "4", "4"}));

    // bob downloads his at his log-in, from the same pieces.
    QCOMPARE(run(recorder, "login bob"), "Login ok");
    QTRY_COMPARE_WITH_TIMEOUT(recorder.files().size(), std::size_t(3), 15000);
    QCOMPARE(recorder.files().at(1), std::make_pair(path.toStdString(), bytes));
    QCOMPARE(recorder.files().at(2), std::make_pair(empty.toStdString(), std::string()));
}

void TestSharedService::aFileOverTheLimitFailsItsSend()
{
    qputenv("QUORVEL_EMULATOR_FILE_LIMIT", "1000");
    useShared();
    qunsetenv("QUORVEL_EMULATOR_FILE_LIMIT");
    Recorder recorder;
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    QCOMPARE(run(recorder, "file alice " + fileOf(1001)), "C2CFile failed 70016");
    QCOMPARE(run(recorder, "file alice " + fileOf(1000)), "C2CFile ok");
    QTRY_COMPARE_WITH_TIMEOUT(recorder.files().size(), std::size_t(1), 15000);
    QCOMPARE(recorder.files().at(0).second.size(), std::size_t(1000));
    QCOMPARE(QString::fromStdString(timemu::codeDescription(timemu::kCodeFileTooLarge)), "file too large");
}

void TestSharedService::aBacklogComesInBoundedBatches_data()
{
    QTest::addColumn<int>("texts");
    QTest::addColumn<int>("textBytes");
    QTest::addColumn<uint32_t>("largestBatch");
    // 8 MiB a batch at most beyond its first message: 7 of these texts.
    QTest::newRow("large texts, by their bytes") << 24 << (1 << 20) << 7u;
    QTest::newRow("small texts, 512 a batch") << 600 << 4 << 512u;
}

void TestSharedService::aBacklogComesInBoundedBatches()
{
    QFETCH(int, texts);
    QFETCH(int, textBytes);
    QFETCH(uint32_t, largestBatch);
    useShared();
    Recorder recorder;
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    const QString text(textBytes, 'x');
    for (int i = 0; i < texts; ++i)
        QCOMPARE(run(recorder, "send bob " + text), "C2C ok");

    g_batches.facade = timemu::messageObserver();
    QVERIFY(g_batches.facade);
    {
        std::lock_guard<std::mutex> lock(g_batches.mutex);
        g_batches.sizes.clear();
    }
    static MessageObserver counting {&countThenForward, nullptr};
    TIMSetMessageCallBack(&counting);
    QCOMPARE(run(recorder, "login bob"), "Login ok");
    QTRY_COMPARE_WITH_TIMEOUT(recorder.messages().size(), texts, 30000);
    // Answered once the observer is done, which may still be printing.
    QCOMPARE(run(recorder, "logout"), "Logout ok");
    std::lock_guard<std::mutex> lock(g_batches.mutex);
    QVERIFY(!g_batches.sizes.empty());
    QCOMPARE(std::accumulate(g_batches.sizes.begin(), g_batches.sizes.end(), 0u), uint32_t(texts));
    QVERIFY2(*std::max_element(g_batches.sizes.begin(), g_batches.sizes.end()) <= largestBatch,
        qPrintable(QString::number(*std::max_element(g_batches.sizes.begin(), g_batches.sizes.end()))));
    // The facade reads the first 8000 bytes of a text.
    for (const QString &message : recorder.messages())
        QCOMPARE(message, "alice: " + text.left(8000));
}

void TestSharedService::failedAcknowledgementsOutliveTheSession()
{
    QVERIFY(useSharedWithoutAcknowledgements());
    Recorder recorder;
    QCOMPARE(run(recorder, "login bob"), "Login ok");
    QCOMPARE(run(recorder, "send alice one"), "C2C ok");
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    QCOMPARE(run(recorder, "send alice two"), "C2C ok");
    QTRY_COMPARE_WITH_TIMEOUT(recorder.messages(), (QStringList {"bob: one", "alice: two"}), 15000);
    // A log-in again while neither could be acknowledged: the new session
    // must not read them again, and the acknowledgements are not dropped.
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    QTest::qWait(300);
    letAcknowledge();
    // In order after the two: had they come again, they would come before this.
    QCOMPARE(run(recorder, "send alice last"), "C2C ok");
    QTRY_COMPARE_WITH_TIMEOUT(
        recorder.messages(), (QStringList {"bob: one", "alice: two", "alice: last"}), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(timemu::undeliveredMessages(), std::size_t(0), 15000);
    dropUserWithoutAcknowledgements();
}

void TestSharedService::aFullRedisStoresNothing_data()
{
    QTest::addColumn<QString>("command"); // FILE: a file of 3 MiB
    QTest::addColumn<QString>("outcome");
    QTest::newRow("a text") << "send bob full"
                            << "C2C failed 70015";
    QTest::newRow("a group text") << "gsend team full"
                                  << "C2G failed 70015";
    QTest::newRow("a file") << "file bob FILE"
                            << "C2CFile failed 70015";
}

void TestSharedService::aFullRedisStoresNothing()
{
    QFETCH(QString, command);
    QFETCH(QString, outcome);
    useShared();
    Recorder recorder;
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    QCOMPARE(run(recorder, "create team"), "CreateGroup ok");
    m_redis.cli({"RPUSH", m_nameSpace + ":{g:team}:members", "bob", "carol"});
    // One that goes: the group's writes then find their marks' keys made.
    QCOMPARE(run(recorder, "gsend team before"), "C2G ok");
    // No room, and Redis's default policy, noeviction: it refuses what adds to memory.
    m_redis.cli({"CONFIG", "SET", "maxmemory", "1"});
    const QString result = run(recorder, QString(command).replace("FILE", fileOf(3 << 20)));
    m_redis.cli({"CONFIG", "SET", "maxmemory", "0"});
    QCOMPARE(result, outcome);
    for (const char *user : {"bob", "carol"})
        QCOMPARE(m_redis.cli({"XLEN", m_nameSpace + ":{u:" + QLatin1String(user) + "}:inbox"}), "1");
    QCOMPARE(m_redis.cli({"--scan", "--pattern", m_nameSpace + ":*:pieces:*"}), QString());
}

void TestSharedService::aLogOutWaitsForItsFailedAcknowledgements()
{
    QVERIFY(useSharedWithoutAcknowledgements());
    Recorder recorder;
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    QCOMPARE(run(recorder, "send alice one"), "C2C ok");
    QTRY_COMPARE_WITH_TIMEOUT(recorder.messages(), QStringList {"alice: one"}, 15000);
    // The session does not end while what it received is still in its inbox.
    QCOMPARE(run(recorder, "logout"), "Logout failed 70015");
    letAcknowledge();
    QCOMPARE(run(recorder, "logout"), "Logout ok");
    QCOMPARE(m_redis.cli({"XLEN", m_nameSpace + ":{u:alice}:inbox"}), "0");
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    QTest::qWait(500);
    QCOMPARE(recorder.messages(), QStringList {"alice: one"});
    dropUserWithoutAcknowledgements();
}

void TestSharedService::acknowledgementsGoBeforeWhatMustNotSeeThem_data()
{
    QTest::addColumn<QString>("next"); // what the process does once its observer has returned
    QTest::newRow("a log-out") << "logout";
    QTest::newRow("a count of what is waiting") << "count";
    QTest::newRow("a log-in again") << "login alice";
}

void TestSharedService::acknowledgementsGoBeforeWhatMustNotSeeThem()
{
    // Each comes within the 200 ms in which acknowledgements gather, so
    // that only one sent before it empties the inbox by then.
    QFETCH(QString, next);
    constexpr uint32_t kTexts = 3;
    useShared();
    Recorder recorder;
    QCOMPARE(run(recorder, "login bob"), "Login ok");
    for (uint32_t i = 0; i < kTexts; ++i)
        QCOMPARE(run(recorder, "send alice " + QString::number(i)), "C2C ok");
    g_returned.facade = timemu::messageObserver();
    QVERIFY(g_returned.facade);
    g_returned.count = 0;
    static MessageObserver counting {&forwardThenCount, nullptr};
    TIMSetMessageCallBack(&counting);
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    QVERIFY2(QTest::qWaitFor([] { return g_returned.count == kTexts; }, 15000),
        "the observer never returned from alice's texts");

    const QString inbox = m_nameSpace + ":{u:alice}:inbox";
    if (next == "count")
        QCOMPARE(timemu::undeliveredMessages(), std::size_t(0));
    else
        QCOMPARE(run(recorder, next), next == "logout" ? "Logout ok" : "Login ok");
    QCOMPARE(m_redis.cli({"XLEN", inbox}), "0");
    // Nothing comes again.
    QTest::qWait(500);
    QCOMPARE(recorder.messages(), (QStringList {"bob: 0", "bob: 1", "bob: 2"}));
}

void TestSharedService::moreReplicasThanTheMasterHasFailEverySendThatStillComesOnce()
{
    // The test's Redis has no replica: none confirms the write.
    qputenv("QUORVEL_EMULATOR_REPLICAS", "1");
    useShared();
    qunsetenv("QUORVEL_EMULATOR_REPLICAS");
    StdoutCapture notices(stderr);
    Recorder recorder;
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    const QStringList texts {"one", "two"};
    for (const QString &text : texts) {
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(run(recorder, "send alice " + text), "C2C failed 70015");
        QVERIFY2(
            timer.elapsed() <= kUnavailableBoundMs + kSlackMs, qPrintable(QString::number(timer.elapsed())));
    }
    // Each is in the inbox all the same, and comes once.
    const QStringList came {"alice: one", "alice: two"};
    QTRY_COMPARE_WITH_TIMEOUT(recorder.messages(), came, 15000);
    QTest::qWait(500);
    QCOMPARE(recorder.messages(), came);
    // Redis answered all along.
    const QByteArray said = notices.finish();
    QVERIFY2(!said.contains("unreachable"), said.constData());
}

void TestSharedService::anExpiredFileFailsItsDownload()
{
    qputenv("QUORVEL_EMULATOR_FILE_EXPIRY", "1");
    useShared();
    qunsetenv("QUORVEL_EMULATOR_FILE_EXPIRY");
    Recorder recorder;
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    // Delivered, and so downloaded, once the file has expired.
    QVERIFY(timemu::setServiceDelay(std::chrono::milliseconds(2500)));
    QCOMPARE(run(recorder, "file alice " + fileOf(10)), "C2CFile ok");
    QTRY_VERIFY2_WITH_TIMEOUT(recorder.results().contains("ReceiveFile failed 70017"),
        "the expired file's download never failed", 15000);
    QVERIFY(recorder.files().empty());
    QCOMPARE(QString::fromStdString(timemu::codeDescription(timemu::kCodeFileExpired)), "file expired");
}

void TestSharedService::fixturesRoundTripThroughTheControlInterface()
{
    useShared();
    const timemu::FixtureImport imported
        = timemu::importFixture(exampleContent("fixtures/team.json").toStdString());
    QCOMPARE(QString::fromStdString(imported.error), QString());
    const std::optional<std::string> exported = timemu::exportFixture();
    QVERIFY(exported);
    QCOMPARE(schemaProblem(QByteArray::fromStdString(*exported)), QString());
    // Over a namespace that holds it, only as a replacement; then the same.
    QVERIFY(!timemu::importFixture(*exported).imported);
    QVERIFY(timemu::importFixture(*exported, true).imported);
    QCOMPARE(timemu::exportFixture(), exported);

    // carol gets what waits for her; the fixture's settings reach this process.
    Recorder recorder;
    QCOMPARE(run(recorder, "login carol"), "Login ok");
    // A file element is announced with its peer as the text.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.messages(),
        (QStringList {"bob: are you there?", "team: stand-up at ten", "bob: the notes", "bob: bob"}), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.files().size(), std::size_t(1), 15000);
    QCOMPARE(recorder.files().front(),
        std::make_pair(std::string("notes.txt"), std::string("first line\nsecond line\n")));
    QCOMPARE(run(recorder, "members team"), "MemberList ok: bob,carol");
}
std::unique_ptr<ChildProcess> TestSharedService::peer(const QStringList &arguments)
{
    return std::make_unique<ChildProcess>(
        QStringLiteral(SHARED_PEER), arguments, sharedEnvironment(m_redis.url(), m_nameSpace));
}

void TestSharedService::logInAliceBefore(
    Recorder &recorder, MessageObserver *observer, const MessageObserver **facade)
{
    useShared();
    QVERIFY(timemu::setServiceDelay(std::chrono::milliseconds(0)));
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    *facade = timemu::messageObserver();
    QVERIFY(*facade);
    TIMSetMessageCallBack(observer);
}

// Without a service delay a batch is handed to the observer by the thread
// that read it, while the answer thread is idle: a call there that ends the
// session stops that very thread.
void TestSharedService::anObserverMayEndItsOwnSession_data()
{
    QTest::addColumn<QString>("call");
    // Each text once: the batch that the call ended is acknowledged.
    QTest::addColumn<bool>("exactlyOnce");
    QTest::newRow("TIMUninit") << "TIMUninit" << true;
    // The receipts go with the service left: what it had comes again.
    QTest::newRow("setService") << "setService" << false;
}

void TestSharedService::anObserverMayEndItsOwnSession()
{
    QFETCH(QString, call);
    QFETCH(bool, exactlyOnce);
    g_ending.call = call;
    g_ending.called = false;
    Recorder recorder;
    static MessageObserver ending {&endThenForward, nullptr};
    logInAliceBefore(recorder, &ending, &g_ending.facade);
    if (QTest::currentTestFailed())
        return;

    auto bob = peer({"bob", "--to", "alice", "--count", "3", "--interval", "500"});
    QVERIFY2(bob->started(), bob->report().constData());
    QVERIFY2(QTest::qWaitFor([] { return g_ending.called.load(); }, 15000),
        "the observer never got bob's first text");
    QTRY_VERIFY_WITH_TIMEOUT(recorder.messages().contains("bob: bob 0"), 15000);

    // The process goes on: a log-in again gets the rest.
    useShared();
    QVERIFY(timemu::setServiceDelay(std::chrono::milliseconds(0)));
    Quorvel::getInstance()->initIM();
    QCOMPARE(run(recorder, "login alice"), "Login ok");
    QTRY_VERIFY_WITH_TIMEOUT(recorder.messages().contains("bob: bob 2"), 15000);
    const QStringList messages = recorder.messages();
    if (exactlyOnce)
        QCOMPARE(messages, (QStringList {"bob: bob 0", "bob: bob 1", "bob: bob 2"}));
    for (const char *text : {"bob: bob 1", "bob: bob 2"})
        QVERIFY2(messages.count(QLatin1String(text)) == 1, qPrintable(messages.join(" | ")));
    // Answered once the observer is done, and then no batch comes.
    QCOMPARE(run(recorder, "logout"), "Logout ok");
}

void TestSharedService::deliveriesNeverRunBesideTheAnswers()
{
    constexpr int kTexts = 200;
    g_overlaps.overlaps = 0;
    Recorder recorder;
    static MessageObserver noting {&noteOverlapThenForward, nullptr};
    logInAliceBefore(recorder, &noting, &g_overlaps.facade);
    if (QTest::currentTestFailed())
        return;
    Quorvel *facade = Quorvel::getInstance();
    const QMetaObject::Connection outcomes = QObject::connect(
        facade, &Quorvel::sigResult, facade,
        [](const QJsonObject &) {
            g_overlaps.enter();
            g_overlaps.leave();
        },
        Qt::DirectConnection);

    // bob's texts come while alice's own sends are answered and echoed;
    // bob leaves once each of his has its outcome.
    auto bob = peer(
        {"bob", "--to", "alice", "--count", QString::number(kTexts), "--interval", "2", "--expect", "0"});
    QVERIFY2(bob->started(), bob->report().constData());
    // Paced, so that the answer thread is idle between them, and handed
    // work while a batch is in the observer.
    for (int i = 0; i < kTexts; ++i) {
        facade->sendC2CMsg("echo", QString::number(i));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    QVERIFY2(bob->waitForExit(120000), bob->report().constData());
    // A slow machine may fail some of bob's by their deadline: those do not come.
    QSet<QString> failed;
    for (const QString &line : bob->linesStartingWith("failed "))
        failed.insert(line.section(' ', 3, 3));
    const int fromBob = kTexts - int(failed.size());
    QTRY_COMPARE_WITH_TIMEOUT(recorder.messages().size(), fromBob + kTexts, 60000);
    QObject::disconnect(outcomes);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.results().size(), kTexts + 1, 15000);
    QCOMPARE(recorder.results().count("C2C ok"), kTexts);
    QCOMPARE(g_overlaps.overlaps.load(), 0);
    const QStringList messages = recorder.messages();
    for (int i = 0; i < kTexts; ++i) {
        const QString text = QString::number(i);
        QCOMPARE(messages.count("bob: bob " + text), failed.contains(text) ? 0 : 1);
        QCOMPARE(messages.count("echo: " + text), 1);
    }
    QCOMPARE(run(recorder, "logout"), "Logout ok");
}

void TestSharedService::uninitWaitsForTheObserverInTheAnswerThreadsPlace()
{
    g_slow.began = false;
    g_slow.done = false;
    Recorder recorder;
    static MessageObserver slow {&slowlyForward, nullptr};
    logInAliceBefore(recorder, &slow, &g_slow.facade);
    if (QTest::currentTestFailed())
        return;

    auto bob = peer({"bob", "--to", "alice", "--count", "1"});
    QVERIFY2(bob->started(), bob->report().constData());
    QVERIFY2(QTest::qWaitFor([] { return g_slow.began.load(); }, 15000), "the observer never got bob's text");
    // As on thread 0 itself: once it returns, no callback of the host runs.
    TIMUninit();
    QVERIFY2(g_slow.done.load(), "TIMUninit returned while the observer was in its batch");
    QCOMPARE(recorder.messages(), QStringList {"bob: bob 0"});
}

QTEST_GUILESS_MAIN(TestSharedService)
#include "tst_shared_service.moc"
