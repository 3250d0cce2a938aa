// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The router against scripted nodes on loopback: what it sends where after
// a redirection, after a node that is gone, and on a single Redis that
// turns out to be a cluster node.

#include "redis/key_slot.h"
#include "redis/redis_router.h"

#include "scripted_redis_node.h"

#include <hiredis/hiredis.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

using Command = ScriptedRedisNode::Command;

namespace {

const QByteArray kKey = "somekey";
const int kKeySlot = 11058;

timemu::RedisEndpoint endpointAt(int port)
{
    std::string error;
    const std::optional<timemu::RedisEndpoint> endpoint
        = timemu::parseRedisUrl("redis://127.0.0.1:" + std::to_string(port), &error);
    return endpoint.value_or(timemu::RedisEndpoint {});
}

// A loopback port on which nothing listens: a node that is gone.
int deadPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool is(const Command &command, const Command &expected)
{
    if (command.size() != expected.size())
        return false;
    for (int i = 0; i < command.size(); ++i) {
        if (command[i].toUpper() != expected[i].toUpper() && command[i] != expected[i])
            return false;
    }
    return true;
}

QString shown(const QList<Command> &commands)
{
    QStringList lines;
    for (const Command &command : commands)
        lines << QString::fromLatin1(command.join(' '));
    return lines.join(QStringLiteral(" | "));
}

// kind ("MOVED", "ASK") of the key's slot to the node at port.
QByteArray redirection(const QByteArray &kind, int port)
{
    return resp::error(kind + ' ' + QByteArray::number(kKeySlot) + " 127.0.0.1:" + QByteArray::number(port));
}

// A node's answer to GET of any key: "NAME has KEY"; nothing to other commands.
QByteArray heldBy(const QByteArray &name, const Command &command)
{
    return command.size() == 2 && command[0] == "GET" ? resp::bulk(name + " has " + command[1])
                                                      : QByteArray();
}

// A string, status or error reply's text.
std::string text(const timemu::RedisReply &reply)
{
    if (!reply)
        return "(no reply)";
    if (reply->type == REDIS_REPLY_ERROR)
        return std::string(reply->str, reply->len);
    return timemu::stringOf(reply.get());
}

} // namespace

class TestRedisRouter : public QObject
{
    Q_OBJECT

private:
    // Starts a node or fails the test.
    std::unique_ptr<ScriptedRedisNode> node(ScriptedRedisNode::Answer answer)
    {
        auto started = std::make_unique<ScriptedRedisNode>(std::move(answer));
        QString error;
        if (!started->start(&error))
            qFatal("a scripted node could not start: %s", qPrintable(error));
        return started;
    }

private slots:
    void everyVerbGoesToTheNodeOfItsKey_data()
    {
        QTest::addColumn<QString>("verb");
        for (const char *verb :
            {"run", "runBlocking", "script", "scriptUntil", "pipeline", "scriptEachUntil"})
            QTest::newRow(verb) << verb;
    }

    void everyVerbGoesToTheNodeOfItsKey()
    {
        // a serves the lower half of the slots, b the upper half, where the
        // key's slot lies: once the map is known, whatever the verb, only b
        // sees it (a redirects it there, as a real node does).
        const auto serving = [](const std::function<QByteArray()> &answer) {
            return [answer](const Command &command, bool) -> QByteArray {
                if (command.size() == 3 && command[0] == "SCRIPT")
                    return resp::bulk(QByteArray(40, 'f'));
                for (const char *verb : {"GET", "XLEN", "XREAD", "EVAL", "EVALSHA"}) {
                    if (!command.isEmpty() && command[0] == verb)
                        return answer();
                }
                return {}; // the usual answers of a new connection
            };
        };
        std::unique_ptr<ScriptedRedisNode> b = node(serving([] { return resp::bulk("b"); }));
        const int bPort = b->port();
        int aPort = 0;
        const auto answerA = serving([bPort] { return redirection("MOVED", bPort); });
        std::unique_ptr<ScriptedRedisNode> a = node([&](const Command &command, bool asking) -> QByteArray {
            if (is(command, {"CLUSTER", "SLOTS"}))
                return resp::array(
                    {resp::slotRange(0, 8191, {aPort}), resp::slotRange(8192, 16383, {bPort})});
            return answerA(command, asking);
        });
        aPort = a->port();
        QVERIFY(timemu::keySlot(kKey.toStdString()) > 8191);

        QFETCH(QString, verb);
        timemu::RedisRouter router(endpointAt(aPort), {});
        const timemu::RedisScript script {"return 'b'"};
        const std::string key = kKey.toStdString();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        const auto ask = [&] {
            std::vector<timemu::RedisReply> replies;
            if (verb == "run")
                replies.push_back(router.run({"GET", key}));
            else if (verb == "runBlocking")
                replies.push_back(router.runBlocking(
                    {"XREAD", "BLOCK", "10", "STREAMS", key, "0-0"}, std::chrono::milliseconds(10)));
            else if (verb == "script")
                replies.push_back(router.script(script, {key}, {}));
            else if (verb == "scriptUntil")
                replies.push_back(router.scriptUntil(script, {key}, {}, deadline, deadline));
            else if (verb == "pipeline")
                replies = router.pipeline({{"GET", key}, {"XLEN", key}});
            else
                replies = router.scriptEachUntil(script, {{{key}, {}}, {{key}, {}}}, {}, deadline, deadline);
            return replies;
        };
        // Beside the map and a new connection's questions, a is asked
        // nothing once the map is known.
        const auto verbsOnA = [&] {
            int count = 0;
            for (const char *name : {"GET", "XLEN", "XREAD", "EVAL", "EVALSHA", "SCRIPT"})
                count += a->countOf({name});
            return count;
        };
        ask();
        const int before = verbsOnA();
        const std::vector<timemu::RedisReply> replies = ask();
        QVERIFY(!replies.empty());
        for (const timemu::RedisReply &reply : replies)
            QCOMPARE(text(reply), std::string("b"));
        QVERIFY2(verbsOnA() == before, qPrintable(shown(a->received())));
    }

    void askIsFollowedWithAskingOnce()
    {
        // The slot is migrating from a to b: a answers ASK; b serves the key
        // only right after ASKING, as a real importing node does.
        std::atomic<int> bPort {0};
        std::unique_ptr<ScriptedRedisNode> b = node([](const Command &command, bool asking) -> QByteArray {
            if (is(command, {"GET", kKey}))
                return asking ? resp::bulk("from b") : redirection("MOVED", 1);
            return {};
        });
        bPort = b->port();
        int aPort = 0;
        std::unique_ptr<ScriptedRedisNode> a = node([&](const Command &command, bool) -> QByteArray {
            if (is(command, {"CLUSTER", "SLOTS"}))
                return resp::array({resp::slotRange(0, 16383, {aPort})});
            if (is(command, {"GET", kKey}))
                return redirection("ASK", bPort);
            return {};
        });
        aPort = a->port();
        timemu::RedisRouter router(endpointAt(aPort), {});

        for (int round = 1; round <= 2; ++round) {
            const timemu::RedisReply reply = router.run({"GET", kKey.toStdString()});
            QVERIFY2(text(reply) == "from b", text(reply).c_str());
            // ASK moves nothing: the next command for the slot asks a again.
            QCOMPARE(a->countOf({"GET", kKey}), round);
        }
        const QList<Command> atB = b->received();
        QList<Command> keyed;
        for (int i = 0; i < atB.size(); ++i) {
            if (is(atB[i], {"GET", kKey})) {
                QVERIFY2(i > 0 && is(atB[i - 1], {"ASKING"}),
                    qPrintable("b got the key without ASKING right before it: " + shown(atB)));
                keyed << atB[i];
            }
        }
        QCOMPARE(keyed.size(), 2);
    }

    void anAskedScriptGoesWithASKINGRightBeforeIt_data()
    {
        QTest::addColumn<QList<QByteArray>>("keys");
        // What the new master gets after the digest: numkeys, then the rest.
        QTest::addColumn<QList<QByteArray>>("expected");
        // Its keys are all missing on the old master: given as arguments,
        // for a node that refuses declared keys it lacks.
        QTest::newRow("several keys")
            << QList<QByteArray> {"a{t}", "b{t}"} << QList<QByteArray> {"0", "x", "a{t}", "b{t}", "2"};
        QTest::newRow("one key") << QList<QByteArray> {"a{t}"} << QList<QByteArray> {"1", "a{t}", "x"};
    }

    void anAskedScriptGoesWithASKINGRightBeforeIt()
    {
        QFETCH(QList<QByteArray>, keys);
        QFETCH(QList<QByteArray>, expected);
        const QByteArray digest(40, 'e');
        const auto isScript = [](const Command &command) {
            return !command.isEmpty() && (command[0] == "EVAL" || command[0] == "EVALSHA");
        };
        // b runs a script only right after ASKING, and answers with what
        // followed its source or digest.
        int aPort = 0;
        std::atomic<int> unasked {0};
        std::unique_ptr<ScriptedRedisNode> b = node([&](const Command &command, bool asking) -> QByteArray {
            if (command.size() == 3 && command[0] == "SCRIPT")
                return resp::bulk(digest);
            if (!isScript(command))
                return {};
            if (!asking) {
                ++unasked;
                return redirection("MOVED", aPort);
            }
            QList<QByteArray> given;
            for (const QByteArray &argument : command.mid(2))
                given << resp::bulk(argument);
            return resp::array(given);
        });
        const int bPort = b->port();
        std::unique_ptr<ScriptedRedisNode> a = node([&](const Command &command, bool) -> QByteArray {
            if (is(command, {"CLUSTER", "SLOTS"}))
                return resp::array({resp::slotRange(0, 16383, {aPort})});
            if (command.size() == 3 && command[0] == "SCRIPT")
                return resp::bulk(digest);
            return isScript(command) ? redirection("ASK", bPort) : QByteArray();
        });
        aPort = a->port();
        timemu::RedisRouter router(endpointAt(aPort), {});
        const timemu::RedisScript script {"return ARGV"};
        timemu::RedisArguments keyArguments;
        for (const QByteArray &key : std::as_const(keys))
            keyArguments.push_back(key.toStdString());

        // Once as b loads it, once by its digest.
        for (int round = 1; round <= 2; ++round) {
            const timemu::RedisReply reply = router.script(script, keyArguments, {"x"});
            QVERIFY2(reply && reply->type == REDIS_REPLY_ARRAY, text(reply).c_str());
            QList<QByteArray> got;
            for (std::size_t i = 0; i < reply->elements; ++i)
                got << QByteArray(reply->element[i]->str, int(reply->element[i]->len));
            QCOMPARE(got, expected);
        }
        QCOMPARE(unasked.load(), 0);
    }

    void movedChangesTheMapAtOnce()
    {
        // a still lists every slot as its own (its map is behind); b has the
        // slot. After one MOVED, commands for the slot go to b straight away,
        // and the slot alone moved.
        std::unique_ptr<ScriptedRedisNode> b
            = node([](const Command &command, bool) { return heldBy("b", command); });
        const int bPort = b->port();
        int aPort = 0;
        std::unique_ptr<ScriptedRedisNode> a = node([&](const Command &command, bool) -> QByteArray {
            if (is(command, {"CLUSTER", "SLOTS"}))
                return resp::array({resp::slotRange(0, 16383, {aPort})});
            if (is(command, {"GET", kKey}))
                return redirection("MOVED", bPort);
            return heldBy("a", command);
        });
        aPort = a->port();
        timemu::RedisRouter router(endpointAt(aPort), {});

        QCOMPARE(text(router.run({"GET", kKey.toStdString()})), std::string("b has somekey"));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(text(router.run({"GET", kKey.toStdString()})), std::string("b has somekey"));
        QVERIFY2(a->countOf({"GET", kKey}) == 1,
            qPrintable("a was asked for the moved slot again: " + shown(a->received())));
        // A key of another slot stays with a.
        const std::string other = "otherkey";
        QVERIFY(timemu::keySlot(other) != kKeySlot);
        QCOMPARE(text(router.run({"GET", other})), std::string("a has otherkey"));
    }

    void singleRedisThatAnswersMoved_data()
    {
        QTest::addColumn<bool>("clusterSlotsAllowedLater");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("rediscovers the cluster") << true << QByteArray("b has somekey");
        QTest::newRow("fails the request with the redirection")
            << false << "MOVED " + QByteArray::number(kKeySlot) + " 127.0.0.1:";
    }
    void singleRedisThatAnswersMoved()
    {
        // CLUSTER SLOTS is refused at first (an ACL without it), so the
        // router takes a for a single Redis; then a answers MOVED.
        QFETCH(bool, clusterSlotsAllowedLater);
        QFETCH(QByteArray, expected);
        std::unique_ptr<ScriptedRedisNode> b
            = node([](const Command &command, bool) { return heldBy("b", command); });
        const int bPort = b->port();
        std::atomic<bool> allowed {false};
        int aPort = 0;
        std::unique_ptr<ScriptedRedisNode> a = node([&](const Command &command, bool) -> QByteArray {
            if (is(command, {"CLUSTER", "SLOTS"})) {
                if (!allowed)
                    return resp::error(
                        "NOPERM this user has no permissions to run the 'cluster|slots' command");
                return resp::array(
                    {resp::slotRange(0, 10000, {aPort}), resp::slotRange(10001, 16383, {bPort})});
            }
            if (is(command, {"ROLE"}))
                return resp::array({resp::bulk("master"), resp::integer(0), resp::array({})});
            if (is(command, {"GET", kKey}))
                return redirection("MOVED", bPort);
            return heldBy("a", command);
        });
        aPort = a->port();
        timemu::RedisRouter router(endpointAt(aPort), {});
        QCOMPARE(text(router.run({"GET", "a-key"})), std::string("a has a-key"));

        allowed = clusterSlotsAllowedLater;
        const timemu::RedisReply reply = router.run({"GET", kKey.toStdString()});
        QVERIFY2(QByteArray::fromStdString(text(reply)).startsWith(expected), text(reply).c_str());
        // Either way the router goes on serving.
        QCOMPARE(text(router.run({"GET", "a-key"})), std::string("a has a-key"));
    }

    void passingClusterStatesAreTriedAgain_data()
    {
        QTest::addColumn<QByteArray>("error");
        QTest::addColumn<int>("times"); // -1: for ever
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("TRYAGAIN twice")
            << QByteArray("TRYAGAIN Multiple keys request during rehashing of slot") << 2
            << QByteArray("a has somekey");
        QTest::newRow("CLUSTERDOWN for a while")
            << QByteArray("CLUSTERDOWN The cluster is down") << 3 << QByteArray("a has somekey");
        QTest::newRow("CLUSTERDOWN for ever") << QByteArray("CLUSTERDOWN The cluster is down") << -1
                                              << QByteArray("CLUSTERDOWN The cluster is down");
    }
    void passingClusterStatesAreTriedAgain()
    {
        // Tried again every 50 ms, for as long as the router's patience
        // lasts; CLUSTERDOWN asks for the map again, within the limit.
        QFETCH(QByteArray, error);
        QFETCH(int, times);
        QFETCH(QByteArray, expected);
        std::atomic<int> left {times};
        int aPort = 0;
        std::unique_ptr<ScriptedRedisNode> a = node([&](const Command &command, bool) -> QByteArray {
            if (is(command, {"CLUSTER", "SLOTS"}))
                return resp::array({resp::slotRange(0, 16383, {aPort})});
            if (is(command, {"GET", kKey}) && left != 0) {
                --left;
                return resp::error(error);
            }
            return heldBy("a", command);
        });
        aPort = a->port();
        timemu::RedisRouter router(endpointAt(aPort), {});
        QCOMPARE(text(router.run({"GET", "warm"})), std::string("a has warm"));

        const auto started = std::chrono::steady_clock::now();
        const timemu::RedisReply reply = router.run({"GET", kKey.toStdString()});
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        QCOMPARE(QByteArray::fromStdString(text(reply)), expected);
        const int tries = a->countOf({"GET", kKey});
        if (times >= 0)
            QCOMPARE(tries, times + 1);
        else
            QVERIFY2(tries >= 10,
                qPrintable(QStringLiteral("tried %1 times in %2 ms").arg(tries).arg(took.count())));
        // The patience, and a round of slack for a loaded machine.
        QVERIFY2(took <= timemu::RedisRouter::kPatience + std::chrono::milliseconds(500),
            qPrintable(QStringLiteral("%1 ms").arg(took.count())));
        const long long intervals = took.count() / timemu::RefreshLimit::kInterval.count();
        QVERIFY2(a->countOf({"CLUSTER", "SLOTS"}) <= 2 + intervals,
            qPrintable(QStringLiteral("%1 CLUSTER SLOTS in %2 ms")
                           .arg(a->countOf({"CLUSTER", "SLOTS"}))
                           .arg(took.count())));
    }

    void aDeadNodeKeepsTheRefreshLimit()
    {
        // b serves half the slots and is gone. A fan-out over many of its
        // slots asks a for the map at most once a limit's interval.
        const int bPort = deadPort();
        int aPort = 0;
        std::unique_ptr<ScriptedRedisNode> a = node([&](const Command &command, bool) -> QByteArray {
            if (is(command, {"CLUSTER", "SLOTS"}))
                return resp::array(
                    {resp::slotRange(0, 8191, {aPort}), resp::slotRange(8192, 16383, {bPort})});
            if (command.size() == 3 && command[0] == "SCRIPT")
                return resp::bulk(QByteArray(40, 'f'));
            // A new connection's first calls go by the script's source.
            if (!command.isEmpty() && (command[0] == "EVALSHA" || command[0] == "EVAL"))
                return resp::array({resp::integer(1), resp::bulk("done")});
            return {};
        });
        aPort = a->port();
        timemu::RedisRouter router(endpointAt(aPort), {});
        const timemu::RedisScript script {"return {1, 'done'}"};

        std::vector<timemu::ScriptCall> members;
        for (int i = 0; i < 3000; ++i)
            members.push_back({{"member:" + std::to_string(i)}, {}});
        const auto started = std::chrono::steady_clock::now();
        const auto deadline = started + std::chrono::seconds(20);
        const std::vector<timemu::RedisReply> replies
            = router.scriptEachUntil(script, members, {}, deadline, deadline);
        const auto elapsed = std::chrono::steady_clock::now() - started;

        int onA = 0;
        int failed = 0;
        for (std::size_t i = 0; i < members.size(); ++i) {
            const bool aServes = timemu::keySlot(members[i].keys[0]) <= 8191;
            if (aServes) {
                ++onA;
                QVERIFY2(replies[i] && !timemu::isError(replies[i]),
                    qPrintable(QStringLiteral("member %1, on the live node: %2")
                                   .arg(i)
                                   .arg(QString::fromStdString(text(replies[i])))));
            } else {
                failed += replies[i] ? 0 : 1;
            }
        }
        QCOMPARE(failed, int(members.size()) - onA);
        const long long intervals = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()
            / timemu::RefreshLimit::kInterval.count();
        const int asked = a->countOf({"CLUSTER", "SLOTS"});
        // The first map, then one an interval at most.
        QVERIFY2(asked <= 1 + intervals,
            qPrintable(QStringLiteral("%1 CLUSTER SLOTS in %2 ms for %3 members on the dead node")
                           .arg(asked)
                           .arg(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count())
                           .arg(failed)));
    }
};

QTEST_GUILESS_MAIN(TestRedisRouter)
#include "tst_redis_router.moc"
