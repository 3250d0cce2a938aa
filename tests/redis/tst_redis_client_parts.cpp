// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The Redis client's pure parts, without a Redis: a key's and a command's
// slot, redirections, the slot map that CLUSTER SLOTS gives and MOVED
// updates, and the limit on asking for it again.

#include "redis/key_slot.h"
#include "redis/redirection.h"
#include "redis/redis_reply.h"
#include "redis/refresh_limit.h"
#include "redis/slot_map.h"

#include "scripted_redis_node.h"

#include <hiredis/hiredis.h>

#include <QTest>

using timemu::NodeAddress;
using timemu::Redirection;
using timemu::SlotMap;

// Lets clusterSlotsGiveTheMap_data have a column in which an empty value means that no node serves
// the slot.
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// A reply as hiredis reads it from these bytes of Redis's protocol.
timemu::RedisReply replyOf(const QByteArray &bytes)
{
    // Reading through hiredis gives replies their real types, so an error and a string of the same
    // text stay distinct. Bytes that are empty or incomplete leave the reply null with status
    // REDIS_OK, and a protocol error is turned into null below. Both give a RedisReply around a
    // null pointer.
    redisReader *reader = redisReaderCreate();
    redisReaderFeed(reader, bytes.constData(), static_cast<size_t>(bytes.size()));
    void *reply = nullptr;
    const int status = redisReaderGetReply(reader, &reply);
    // The reader can go first: a reply that redisReaderGetReply has handed out no longer belongs
    // to it.
    redisReaderFree(reader);
    return timemu::RedisReply(status == REDIS_OK ? static_cast<redisReply *>(reply) : nullptr);
}

// One node as CLUSTER SLOTS lists it: host, port and identifier. In a range, the first node is the
// master and those after it are its replicas.
QByteArray node(const QByteArray &host, int port)
{
    return resp::array({resp::bulk(host), resp::integer(port), resp::bulk("id")});
}

// Turns the null pointer of an unserved slot into an empty optional, so a test can compare both
// cases with QCOMPARE. The slot must fit in 16 bits, as the cast would wrap a larger one.
std::optional<int> portAt(const SlotMap &map, int slot)
{
    const NodeAddress *master = map.masterOf(static_cast<uint16_t>(slot));
    return master ? std::optional<int>(master->port) : std::nullopt;
}

// Three masters; the second has two replicas, the others one.
const QByteArray kThreeMasters = resp::array({
    resp::array({resp::integer(0), resp::integer(5460), node("10.0.0.1", 7000), node("10.0.0.4", 7003)}),
    resp::array({resp::integer(5461), resp::integer(10922), node("10.0.0.2", 7001), node("10.0.0.5", 7004),
        node("10.0.0.6", 7005)}),
    resp::array({resp::integer(10923), resp::integer(16383), node("10.0.0.3", 7002), node("10.0.0.7", 7006)}),
});

} // namespace

// Qt Test runs a slot once for each row of its _data partner, or once if it has none. The tests
// share no members, so each builds its own map or limit and they can run in any order.
class TestRedisClientParts : public QObject
{
    Q_OBJECT

private slots:
    void keySlotIsRedisOwn_data()
    {
        // As Redis's CLUSTER KEYSLOT gives them.
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<int>("slot");
        QTest::newRow("plain key") << QByteArray("somekey") << 11058;
        // The CRC16 that Redis uses gives 0x31C3 for this string, which is 12739. It is below
        // 16384, so taking it modulo the number of slots changes nothing.
        QTest::newRow("CRC16 check string") << QByteArray("123456789") << 12739;
        // Only the text between the braces is hashed, so this key and the next one share slot 2515
        // and could be used together in one command.
        QTest::newRow("hash tag") << QByteArray("foo{hash_tag}") << 2515;
        QTest::newRow("same hash tag") << QByteArray("bar{hash_tag}") << 2515;
        // An empty first tag means that the whole key is hashed. The later {bar} is not tried in
        // its place.
        QTest::newRow("empty tag: the whole key") << QByteArray("foo{}{bar}") << 8363;
        // The tag runs from the first open brace to the first close brace after it, so it is
        // "{bar", with its inner brace.
        QTest::newRow("tag up to the first close") << QByteArray("foo{{bar}}zap") << 4015;
        QTest::newRow("first tag only") << QByteArray("foo{bar}{zap}") << 5061;
        QTest::newRow("only braces") << QByteArray("{}") << 15257;
        // Without a close brace there is no tag, and all of the key is hashed.
        QTest::newRow("open brace alone") << QByteArray("a{b") << 13340;
    }
    void keySlotIsRedisOwn()
    {
        QFETCH(QByteArray, key);
        QFETCH(int, slot);
        QCOMPARE(int(timemu::keySlot(key.toStdString())), slot);
    }

    void commandSlotFindsTheKey_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("key"); // empty: the command has none
        QTest::newRow("GET") << QStringList {"GET", "somekey"} << "somekey";
        QTest::newRow("lower-case name") << QStringList {"get", "somekey"} << "somekey";
        // In EVAL and EVALSHA the argument after the script is the number of keys, and the keys
        // follow it. With "2" here, the first key is the argument at index 3.
        QTest::newRow("EVALSHA, first key")
            << QStringList {"EVALSHA", "sha", "2", "a{t}", "b{t}", "arg"} << "a{t}";
        QTest::newRow("EVAL, first key") << QStringList {"EVAL", "return 1", "1", "foo", "arg"} << "foo";
        // With a key count of 0, the argument at index 3 is a plain one and must not be taken for
        // a key.
        QTest::newRow("EVALSHA without keys") << QStringList {"EVALSHA", "sha", "0", "arg"} << "";
        // The keys follow the word STREAMS, whatever options come before it. The second half of
        // the list holds the identifiers, here two zeros for s1 and s2.
        QTest::newRow("XREAD, first stream")
            << QStringList {"XREAD", "COUNT", "5", "BLOCK", "100", "STREAMS", "s1", "s2", "0", "0"} << "s1";
        QTest::newRow("xreadgroup, lower case")
            << QStringList {"xreadgroup", "GROUP", "g", "c", "streams", "s", ">"} << "s";
        QTest::newRow("XREAD without STREAMS") << QStringList {"XREAD", "COUNT", "5"} << "";
        // This and the rows below have arguments that are no keys, such as a cursor, a subcommand
        // or a number, or no argument at all. Taking the first argument as the key by default
        // would give them a slot.
        QTest::newRow("SCAN") << QStringList {"SCAN", "0", "MATCH", "x*"} << "";
        QTest::newRow("SCRIPT LOAD") << QStringList {"SCRIPT", "LOAD", "return 1"} << "";
        QTest::newRow("WAIT") << QStringList {"WAIT", "1", "100"} << "";
        QTest::newRow("CLUSTER SLOTS") << QStringList {"CLUSTER", "SLOTS"} << "";
        QTest::newRow("PING alone") << QStringList {"PING"} << "";
        QTest::newRow("ROLE") << QStringList {"ROLE", "x"} << "";
    }
    void commandSlotFindsTheKey()
    {
        QFETCH(QStringList, command);
        QFETCH(QString, key);
        std::vector<std::string> arguments;
        for (const QString &argument : command)
            arguments.push_back(argument.toStdString());
        // -1: no slot.
        const int expected = key.isEmpty() ? -1 : int(timemu::keySlot(key.toStdString()));
        // The expected slot comes from keySlot itself, so this test is about which argument is
        // found. Whether the hash is right is the business of keySlotIsRedisOwn. Real slots start
        // at 0, so -1 cannot be mistaken for one.
        const std::optional<uint16_t> slot = timemu::commandSlot(arguments);
        QCOMPARE(slot ? int(*slot) : -1, expected);
    }

    void redirectionsParse_data()
    {
        QTest::addColumn<QByteArray>("error");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<bool>("ask");
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("MOVED") << QByteArray("MOVED 3999 127.0.0.1:6381") << true << false << 3999
                               << "127.0.0.1" << 6381;
        QTest::newRow("ASK") << QByteArray("ASK 12182 10.0.0.2:7000") << true << true << 12182 << "10.0.0.2"
                             << 7000;
        // Redis may leave the host out when it is the node that was asked. The host passed to
        // redirectionOf then fills the gap.
        QTest::newRow("no host: the asked one's")
            << QByteArray("MOVED 1 :7002") << true << false << 1 << "asked.host" << 7002;
        // The port follows the last colon. Splitting at the first one would leave an IPv6 host
        // empty.
        QTest::newRow("IPv6 host") << QByteArray("ASK 0 ::1:7003") << true << true << 0 << "::1" << 7003;
        QTest::newRow("last slot") << QByteArray("MOVED 16383 h:1") << true << false << 16383 << "h" << 1;
        // There are 16384 slots, numbered from 0, so 16383 in the row above is the last one and
        // 16384 is refused.
        QTest::newRow("slot out of range") << QByteArray("MOVED 16384 h:1") << false << false << 0 << "" << 0;
        QTest::newRow("slot not a number") << QByteArray("MOVED x h:1") << false << false << 0 << "" << 0;
        QTest::newRow("no address") << QByteArray("MOVED 3999") << false << false << 0 << "" << 0;
        QTest::newRow("no port") << QByteArray("MOVED 3999 host") << false << false << 0 << "" << 0;
        QTest::newRow("port 0") << QByteArray("ASK 3999 host:0") << false << false << 0 << "" << 0;
        QTest::newRow("port not a number") << QByteArray("ASK 3999 host:x") << false << false << 0 << "" << 0;
        // MOVED must be the first word of the error. Finding it further on does not make a
        // redirection.
        QTest::newRow("another error") << QByteArray("ERR MOVED 1 h:1") << false << false << 0 << "" << 0;
        QTest::newRow("TRYAGAIN") << QByteArray("TRYAGAIN Multiple keys request during rehashing of slot")
                                  << false << false << 0 << "" << 0;
    }
    void redirectionsParse()
    {
        QFETCH(QByteArray, error);
        QFETCH(bool, parses);
        QFETCH(bool, ask);
        QFETCH(int, slot);
        QFETCH(QString, host);
        QFETCH(int, port);
        const timemu::RedisReply reply = replyOf(resp::error(error));
        const std::optional<Redirection> redirection = timemu::redirectionOf(reply.get(), "asked.host");
        QCOMPARE(redirection.has_value(), parses);
        // The columns after this one are fillers in rows that do not parse, and reading an empty
        // optional would be undefined.
        if (!parses)
            return;
        // ASK holds for the one command and needs ASKING sent first, while the slot stays where it
        // is. MOVED gives the slot a new master. Each redirection is expected to be exactly one of
        // the two.
        QCOMPARE(redirection->needsAsking(), ask);
        QCOMPARE(redirection->movesSlot(), !ask);
        QCOMPARE(int(redirection->slot), slot);
        QCOMPARE(QString::fromStdString(redirection->node.host), host);
        QCOMPARE(redirection->node.port, port);
    }

    // Separates two questions: whether a reply speaks of the cluster's state, and whether that
    // state is a passing one. TRYAGAIN and CLUSTERDOWN are both. MOVED and ASK name another node
    // instead, so they are only the first.
    void clusterStatesAreKnown_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("clusterState");
        QTest::addColumn<bool>("passing");
        QTest::newRow("MOVED") << resp::error("MOVED 1 h:1") << true << false;
        QTest::newRow("ASK") << resp::error("ASK 1 h:1") << true << false;
        QTest::newRow("TRYAGAIN") << resp::error("TRYAGAIN Multiple keys") << true << true;
        QTest::newRow("CLUSTERDOWN") << resp::error("CLUSTERDOWN The cluster is down") << true << true;
        QTest::newRow("another error") << resp::error("ERR unknown command") << false << false;
        // The type of the reply decides, not its text. A stored value that happens to begin with
        // MOVED is ordinary data.
        QTest::newRow("a string that says MOVED") << resp::bulk("MOVED 1 h:1") << false << false;
    }
    void clusterStatesAreKnown()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, clusterState);
        QFETCH(bool, passing);
        const timemu::RedisReply read = replyOf(reply);
        QCOMPARE(timemu::isClusterState(read.get()), clusterState);
        QCOMPARE(timemu::isPassingClusterState(read.get()), passing);
    }

    void clusterSlotsGiveTheMap_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("slot");
        QTest::addColumn<std::optional<int>>("port");
        QTest::newRow("first slot") << kThreeMasters << 0 << std::optional<int>(7000);
        QTest::newRow("end of a range") << kThreeMasters << 5460 << std::optional<int>(7000);
        QTest::newRow("start of the next") << kThreeMasters << 5461 << std::optional<int>(7001);
        QTest::newRow("last slot") << kThreeMasters << 16383 << std::optional<int>(7002);
        // The ranges leave out slots 100 to 199, so slot 150 has no master although the map as a
        // whole is valid.
        const QByteArray gap
            = resp::array({resp::array({resp::integer(0), resp::integer(99), node("h", 7000)}),
                resp::array({resp::integer(200), resp::integer(16383), node("h", 7001)})});
        QTest::newRow("a slot that no node serves") << gap << 150 << std::optional<int>();
        // The first range names no node and the second ends one past the last slot. Only the third
        // is well formed. Slot 60 lies in all three, so port 7001 shows that the others were
        // skipped and did not spoil the map.
        const QByteArray malformed = resp::array({resp::array({resp::integer(0), resp::integer(99)}),
            resp::array({resp::integer(50), resp::integer(16384), node("h", 7000)}),
            resp::array({resp::integer(0), resp::integer(16383), node("h", 7001)})});
        QTest::newRow("malformed ranges left out") << malformed << 60 << std::optional<int>(7001);
    }
    void clusterSlotsGiveTheMap()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, slot);
        QFETCH(std::optional<int>, port);
        const timemu::RedisReply read = replyOf(reply);
        const std::optional<SlotMap> map = SlotMap::fromClusterSlots(read.get(), "asked");
        QVERIFY(map);
        QCOMPARE(portAt(*map, slot), port);
    }

    void clusterSlotsNameMastersAndReplicas()
    {
        const timemu::RedisReply read = replyOf(kThreeMasters);
        const std::optional<SlotMap> map = SlotMap::fromClusterSlots(read.get(), "asked");
        QVERIFY(map);
        const std::vector<NodeAddress> masters = map->masters();
        // The masters come in the order of their slot ranges here, which the checks by index below
        // rely on.
        QCOMPARE(masters.size(), std::size_t(3));
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(masters[0], (NodeAddress {"10.0.0.1", 7000}));
        QCOMPARE(masters[1], (NodeAddress {"10.0.0.2", 7001}));
        QCOMPARE(masters[2], (NodeAddress {"10.0.0.3", 7002}));
        // The replicas are the nodes of a range after its first: two nodes give 1, three give 2.
        // An address that is not in the map gives 0.
        QCOMPARE(map->replicasOf(masters[0]), 1);
        QCOMPARE(map->replicasOf(masters[1]), 2);
        QCOMPARE(map->replicasOf({"10.0.0.9", 7009}), 0);
        QCOMPARE(map->anyMaster()->port, 7000);
    }

    void clusterSlotsWithoutHostNameTheAskedNode_data()
    {
        QTest::addColumn<QByteArray>("host");
        // Both an empty host and a question mark stand for a host that the node does not know. The
        // address that was asked is used for them, as a client could not connect to either.
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("question mark") << QByteArray("?");
    }
    void clusterSlotsWithoutHostNameTheAskedNode()
    {
        QFETCH(QByteArray, host);
        const timemu::RedisReply read
            = replyOf(resp::array({resp::array({resp::integer(0), resp::integer(16383), node(host, 7000)})}));
        const std::optional<SlotMap> map = SlotMap::fromClusterSlots(read.get(), "asked.host");
        QVERIFY(map);
        QCOMPARE(map->masterOf(42)->host, std::string("asked.host"));
    }

    void clusterSlotsWithoutSlotsGiveNoMap_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("empty list") << resp::array({});
        // This range has a start and nothing else. With no valid range left, the result is no map
        // at all and not an empty one, so a caller can tell it from a usable answer.
        QTest::newRow("only malformed ranges") << resp::array({resp::array({resp::integer(0)})});
        QTest::newRow("an error") << resp::error("ERR This instance has cluster support disabled");
        // No bytes make replyOf return a null reply, so fromClusterSlots has to accept a null
        // pointer.
        QTest::newRow("no reply") << QByteArray();
    }
    void clusterSlotsWithoutSlotsGiveNoMap()
    {
        QFETCH(QByteArray, reply);
        const timemu::RedisReply read = replyOf(reply);
        QVERIFY(!SlotMap::fromClusterSlots(read.get(), "asked"));
    }

    void movedChangesItsSlotAlone()
    {
        const timemu::RedisReply read = replyOf(kThreeMasters);
        std::optional<SlotMap> map = SlotMap::fromClusterSlots(read.get(), "asked");
        QVERIFY(map);
        // Slot 100 lies inside the first master's range, 0 to 5460. Its neighbours 99 and 101 are
        // checked below, so the range must in effect be split in two around it.
        map->moved(100, {"10.0.0.3", 7002});
        QCOMPARE(portAt(*map, 100), std::optional<int>(7002));
        QCOMPARE(portAt(*map, 99), std::optional<int>(7000));
        QCOMPARE(portAt(*map, 101), std::optional<int>(7000));
        // To a master that the list did not name.
        map->moved(16383, {"10.0.0.8", 7008});
        QCOMPARE(portAt(*map, 16383), std::optional<int>(7008));
        // The three masters and the new one make 4. The third keeps its place, as it still serves
        // 10923 to 16382.
        QCOMPARE(map->masters().size(), std::size_t(4));
        // The last slot of a master moved away: no longer a master.
        for (int slot = 5461; slot <= 10922; ++slot)
            map->moved(static_cast<uint16_t>(slot), {"10.0.0.1", 7000});
        // All 5462 slots of the second master went to the first, so it leaves the list: 4 - 1 = 3.
        // The list therefore follows the slots served now and not the nodes once named.
        QCOMPARE(map->masters().size(), std::size_t(3));
    }

    void singleRedisServesEverySlot()
    {
        const SlotMap map = SlotMap::single({"one", 6379}, 2);
        // The first slot, one in the middle and the last. Code that works with slots can thus
        // treat a single Redis like a cluster with one master.
        for (const int slot : {0, 8000, 16383})
            QCOMPARE(portAt(map, slot), std::optional<int>(6379));
        QCOMPARE(map.masters().size(), std::size_t(1));
        QCOMPARE(map.replicasOf({"one", 6379}), 2);
    }

    void emptyMapServesNothing()
    {
        SlotMap map;
        QVERIFY(!map.masterOf(0));
        QVERIFY(!map.anyMaster());
        QVERIFY(map.masters().empty());
        // A redirection can be the first thing that an empty map learns. It fills that one slot,
        // and slot 6 next to it stays without a master.
        map.moved(5, {"h", 1});
        QCOMPARE(portAt(map, 5), std::optional<int>(1));
        QVERIFY(!map.masterOf(6));
    }

    void refreshesAreLimited_data()
    {
        // Asked at these offsets (ms), whether each goes.
        QTest::addColumn<QList<int>>("askedAt");
        QTest::addColumn<QList<bool>>("goes");
        QTest::newRow("the first goes") << QList<int> {0} << QList<bool> {true};
        QTest::newRow("within the interval") << QList<int> {0, 1, 99} << QList<bool> {true, false, false};
        // The limit includes its end: 100 ms after the last refresh the next one goes, while the
        // row above still refuses at 99.
        QTest::newRow("at the interval") << QList<int> {0, 100} << QList<bool> {true, true};
        // 120 goes because 120 ms have passed since 0; the refused 60 does not count. 180 is only
        // 60 ms after 120 and is refused, and 220 is 100 ms after it and goes. If refused requests
        // restarted the interval, 120 would be refused too.
        QTest::newRow("counted from the last that went")
            << QList<int> {0, 60, 120, 180, 220} << QList<bool> {true, false, true, false, true};
    }
    void refreshesAreLimited()
    {
        QFETCH(QList<int>, askedAt);
        QFETCH(QList<bool>, goes);
        // One limit serves the whole row, because each answer depends on when the last refresh
        // went.
        timemu::RefreshLimit limit;
        // The clock is read once and every time is an offset from it. The test thus needs no
        // sleeping, and a slow machine cannot change its result.
        const auto start = timemu::RefreshLimit::Clock::now();
        for (int i = 0; i < askedAt.size(); ++i)
            QVERIFY2(limit.take(start + std::chrono::milliseconds(askedAt[i])) == goes[i],
                qPrintable(QStringLiteral("asked at %1 ms").arg(askedAt[i])));
    }
};

QTEST_GUILESS_MAIN(TestRedisClientParts)
#include "tst_redis_client_parts.moc"
