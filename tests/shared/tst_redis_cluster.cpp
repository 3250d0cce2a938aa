// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The shared service on a Redis Cluster of three masters and three replicas:
// keys hash to the slots Redis itself computes, a write waits for its
// replica also when a mark answers for it, and eight processes exchange
// numbered messages, one to one and in a group spread over the masters,
// while the receivers' slots move to another master and a master is killed.
// On a cluster of its own, made without replicas, a replica that links
// while the processes run is waited for, and its master's failover loses
// nothing reported sent that waited for a receiver, and is told once.
#include "child_process.h"
#include "redis/key_slot.h"
#include "redis/redis_endpoint.h"
#include "redis/redis_router.h"
#include "redis_cluster.h"
#include "shared_store/shared_scripts.h"

#include <hiredis/hiredis.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QUuid>
#include <QtTest>

#include <map>
#include <memory>
#include <set>
#include <vector>

#include <signal.h>

namespace {

// Within this of the kill a replica has taken over: the node timeout (1 s)
// and the election, with room for a loaded machine.
constexpr int kFailoverBoundMs = 15000;
// A failed request has its outcome within this of its due time.
constexpr int kUnavailableBoundMs = 3000;
constexpr int kSlackMs = 2000;
constexpr int kPeersBoundMs = 120000;
// A replica that links is waited for within this: the settings' thread asks
// every master twice a second.
constexpr int kReplicaSeenMs = 1000;

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The lines of a fault_peer ("T WORD ...") whose second word is word.
QStringList said(ChildProcess &peer, const QString &word)
{
    QStringList out;
    for (const QString &line : peer.lines()) {
        if (line.section(QLatin1Char(' '), 1, 1) == word)
            out.append(line);
    }
    return out;
}

bool waitForSaid(ChildProcess &peer, const QString &word, int count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (said(peer, word).size() < count) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

} // namespace

class TestRedisCluster : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void keysHashToTheSlotsRedisComputes_data();
    void keysHashToTheSlotsRedisComputes();
    void aWriteAnsweredFromItsMarkWaitsForItsReplica();
    void eightProcessesGoOnThroughAMigrationAndAFailover();
    void aReplicaThatLinksLaterKeepsWhatWasSentThroughAFailover();

private:
    QString inboxKey(const QString &user) const { return inboxKey(m_nameSpace, user); }
    static QString inboxKey(const QString &nameSpace, const QString &user)
    {
        return nameSpace + ":{u:" + user + "}:inbox";
    }

    RedisCluster m_cluster {3, 1};
    QString m_nameSpace;
};

void TestRedisCluster::initTestCase()
{
    QString error;
    if (!m_cluster.start(&error)) {
        if (qEnvironmentVariableIsSet("CI"))
            QFAIL(qPrintable(error));
        QSKIP(qPrintable(error));
    }
    m_nameSpace = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void TestRedisCluster::keysHashToTheSlotsRedisComputes_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("plain") << "123456789";
    QTest::newRow("user tag") << "quorvel:{u:alice}:inbox";
    QTest::newRow("group tag") << "quorvel:{g:lobby}:members";
    QTest::newRow("empty tag hashes the whole key") << "foo{}{bar}";
    QTest::newRow("first tag only") << "foo{{bar}}zap";
    QTest::newRow("unclosed brace") << "foo{bar";
    QTest::newRow("no tag") << "quorvel:events";
    QTest::newRow("bytes above ASCII") << QString::fromUtf8("ns:{u:caf\xc3\xa9}:x");
}

void TestRedisCluster::keysHashToTheSlotsRedisComputes()
{
    QFETCH(QString, key);
    const QString redis = m_cluster.cliAt(m_cluster.port(), {"CLUSTER", "KEYSLOT", key});
    QVERIFY2(!redis.isEmpty(), "redis-cli gave no slot");
    QCOMPARE(int(timemu::keySlot(key.toStdString())), redis.toInt());
}

void TestRedisCluster::aWriteAnsweredFromItsMarkWaitsForItsReplica()
{
    using namespace std::chrono_literals;
    const std::string inbox = inboxKey(QStringLiteral("marked")).toStdString();
    const std::string marks = m_nameSpace.toStdString() + ":{u:marked}:requests";
    const int master = m_cluster.masterOf(QString::fromStdString(inbox));
    const int replica = m_cluster.replicaOf(master);
    QVERIFY2(replica != 0, "the inbox's master has no replica");
    std::string error;
    const std::optional<timemu::RedisEndpoint> endpoint
        = timemu::parseRedisUrl(m_cluster.url().toStdString(), &error);
    QVERIFY2(endpoint, error.c_str());
    // The second router stands for the new connection of a request whose
    // reply was lost: it runs the same marked write again. It has written
    // before, so that its script is loaded and its own writes replicated.
    timemu::RedisRouter first(*endpoint, {});
    timemu::RedisRouter again(*endpoint, {});
    const auto deliver = [&](timemu::RedisRouter &router, const char *request) {
        const timemu::Deadline deadline = std::chrono::steady_clock::now() + 1500ms;
        const timemu::RedisReply reply = router.scriptUntil(
            timemu::scripts::kDeliver, {marks, inbox}, {request, "60", "2", "n", "0"}, deadline, deadline);
        const bool applied = reply && reply->type == REDIS_REPLY_ARRAY && reply->elements == 2
            && timemu::integerOf(reply->element[0]) == 1;
        return applied ? timemu::stringOf(reply->element[1]) : std::string();
    };
    const auto replicated
        = [](timemu::RedisRouter &router, const std::string &key, std::chrono::milliseconds within) {
              return router.waitForReplicas({key}, std::chrono::steady_clock::now() + within);
          };
    QVERIFY2(!deliver(again, "earlier").empty(), "the earlier write did not apply");
    QVERIFY2(replicated(again, inbox, 5000ms), "the replica never confirmed the earlier write");
    m_cluster.pauseNode(replica);
    auto resume = qScopeGuard([&] { m_cluster.resumeNode(replica); });
    const std::string entry = deliver(first, "once");
    QVERIFY2(!entry.empty(), "the marked write did not apply");
    QCOMPARE(deliver(again, "once"), entry);
    QVERIFY2(
        !replicated(first, inbox, 500ms), "the write was taken as replicated while its replica was stopped");
    QVERIFY2(!replicated(again, inbox, 500ms),
        "a write answered from its mark was taken as replicated while its replica was stopped");
    resume.dismiss();
    m_cluster.resumeNode(replica);
    QVERIFY2(replicated(again, inbox, 5000ms), "the replica, going on, never confirmed the write");
}

void TestRedisCluster::eightProcessesGoOnThroughAMigrationAndAFailover()
{
    constexpr int kProcesses = 8;
    constexpr int kMessages = 2000;
    constexpr int kGroupEvery = 5;
    constexpr int kIntervalMs = 4;
    const QString group = QStringLiteral("crowd");
    QStringList users;
    for (int i = 0; i < kProcesses; ++i)
        users.append(QStringLiteral("user%1").arg(i));

    // The group, with every user a member, before anyone sends.
    QCOMPARE(m_cluster.cli({"HSET", m_nameSpace + ":{g:" + group + "}:group", "type", ""}), "1");
    QCOMPARE(m_cluster.cli(QStringList {"RPUSH", m_nameSpace + ":{g:" + group + "}:members"} + users),
        QString::number(kProcesses));
    std::set<int> memberMasters;
    for (const QString &user : std::as_const(users))
        memberMasters.insert(m_cluster.masterOf(inboxKey(user)));
    QVERIFY2(memberMasters.size() >= 2, "the members' inboxes all lie on one master");

    QProcessEnvironment environment = sharedEnvironment(m_cluster.url(), m_nameSpace);
    std::vector<std::unique_ptr<ChildProcess>> processes;
    for (const QString &user : std::as_const(users)) {
        QStringList others = users;
        others.removeOne(user);
        processes.push_back(std::make_unique<ChildProcess>(QStringLiteral(SHARED_PEER),
            QStringList {user, "--to", others.join(','), "--count", QString::number(kMessages), "--interval",
                QString::number(kIntervalMs), "--group", group, "--group-every",
                QString::number(kGroupEvery)},
            environment));
        QVERIFY(processes.back()->started());
    }
    for (auto &process : processes)
        QVERIFY2(process->waitForLine("logged in"), process->report().constData());
    for (auto &process : processes)
        QVERIFY2(process->waitForCount("from ", 20), process->report().constData());

    // The odd users' slots move to another master, keys and all.
    const auto slotOf = [](const QString &key) { return int(timemu::keySlot(key.toStdString())); };
    for (int i = 1; i < kProcesses; i += 2) {
        const QString key = inboxKey(users[i]);
        const int from = m_cluster.masterOf(key);
        const QList<int> masters = m_cluster.masterPorts();
        const int to = masters.at((masters.indexOf(from) + 1) % masters.size());
        QString error;
        QVERIFY2(m_cluster.moveSlot(slotOf(key), to, &error), qPrintable(error));
        QCOMPARE(m_cluster.masterOf(key), to);
    }
    const int receivedAfterMigration = processes[1]->linesStartingWith("from ").size();

    // A kill -9 of the master of user0's inbox; its replica takes over.
    const int killed = m_cluster.masterOf(inboxKey(users[0]));
    const qint64 killedAt = QDateTime::currentMSecsSinceEpoch();
    m_cluster.crash(killed);
    QDeadlineTimer failover(kFailoverBoundMs);
    int promoted = 0;
    while (!failover.hasExpired()) {
        promoted = m_cluster.masterOf(inboxKey(users[0]));
        if (promoted != 0 && promoted != killed)
            break;
        QTest::qWait(100);
    }
    const qint64 tookOverMs = QDateTime::currentMSecsSinceEpoch() - killedAt;
    QVERIFY2(promoted != 0 && promoted != killed, "no replica took over the killed master's slots");

    const QDeadlineTimer deadline(kPeersBoundMs);
    for (auto &process : processes)
        QVERIFY2(
            process->waitForLine(QStringLiteral("sent %1").arg(kMessages), int(deadline.remainingTime())),
            process->report().constData());

    // What each receiver must have: every text whose send succeeded.
    static const QRegularExpression failedLine(QStringLiteral("^failed (\\d+) (-?\\d+) (\\d+) (\\d+)$"));
    std::map<QString, std::set<int>> failedTexts; // sender, text numbers
    std::map<QString, qint64> failedAt; // sender and number
    std::map<int, int> failuresBySecond; // from the kill; -1: before it
    int failures = 0;
    for (int i = 0; i < kProcesses; ++i) {
        for (const QString &line : processes[i]->linesStartingWith("failed ")) {
            const QRegularExpressionMatch match = failedLine.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            QCOMPARE(match.captured(1), QStringLiteral("70015"));
            QVERIFY2(match.captured(2).toInt() <= kUnavailableBoundMs + kSlackMs, qPrintable(line));
            failedTexts[users[i]].insert(match.captured(3).toInt());
            const qint64 at = match.captured(4).toLongLong() - killedAt;
            failedAt[users[i] + ' ' + match.captured(3)] = at;
            ++failuresBySecond[at < 0 ? -1 : int(at / 1000)];
            ++failures;
        }
    }
    std::map<QString, std::map<QString, std::vector<int>>> expected; // receiver, sender, numbers in order
    for (int s = 0; s < kProcesses; ++s) {
        QStringList others = users;
        others.removeOne(users[s]);
        for (int n = 0; n < kMessages; ++n) {
            if (failedTexts[users[s]].count(n))
                continue;
            if (n % kGroupEvery == kGroupEvery - 1) {
                for (const QString &member : std::as_const(others))
                    expected[member][users[s]].push_back(n);
            } else {
                expected[others.at(n % others.size())][users[s]].push_back(n);
            }
        }
    }
    const auto expectedCount = [&](const QString &user) {
        int count = 0;
        for (const auto &[sender, numbers] : expected[user])
            count += int(numbers.size());
        return count;
    };
    // Bounded: what never came is counted, and named, below.
    for (int i = 0; i < kProcesses; ++i)
        processes[i]->waitForCount("from ", expectedCount(users[i]), 20000);
    // A moment for doubles or late ones to show.
    QTest::qWait(500);
    for (auto &process : processes)
        process->kill();

    static const QRegularExpression received(QStringLiteral("^from (\\S+) (\\S+) (\\d+)$"));
    int lost = 0;
    int doubled = 0;
    std::set<QString> failedButDelivered; // sender and number: a group message counts once
    int outOfOrder = 0;
    QStringList lostTexts;
    for (int i = 0; i < kProcesses; ++i) {
        std::map<QString, std::vector<int>> got;
        for (const QString &line : processes[i]->linesStartingWith("from ")) {
            const QRegularExpressionMatch match = received.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            const QString sender = match.captured(2);
            QVERIFY(match.captured(1) == sender || match.captured(1) == group);
            got[sender].push_back(match.captured(3).toInt());
        }
        for (const auto &[sender, numbers] : got) {
            std::set<int> seen;
            int last = -1;
            for (const int n : numbers) {
                if (!seen.insert(n).second)
                    ++doubled;
                else if (failedTexts[sender].count(n))
                    failedButDelivered.insert(sender + ' ' + QString::number(n));
                if (n < last)
                    ++outOfOrder;
                last = n;
            }
        }
        for (const auto &[sender, numbers] : expected[users[i]]) {
            const std::vector<int> &came = got[sender];
            const std::set<int> seen(came.begin(), came.end());
            for (const int n : numbers) {
                if (seen.count(n))
                    continue;
                ++lost;
                if (lostTexts.size() < 20)
                    lostTexts.append(
                        QStringLiteral("%1 to %2").arg(QStringLiteral("%1 %2").arg(sender).arg(n), users[i]));
            }
        }
        // No new log-in, and no session lost on the way.
        QCOMPARE(processes[i]->linesStartingWith("logged in").size(), 1);
        QVERIFY(processes[i]->linesStartingWith("forced offline").isEmpty());
    }
    // A process that found the killed master unreachable says so once, and
    // once that it is back.
    const QByteArray node
        = "libtim emulator: the shared service at redis://127.0.0.1:" + QByteArray::number(killed);
    int told = 0;
    for (auto &process : processes) {
        const QByteArray said = process->standardError();
        if (said.isEmpty())
            continue;
        QCOMPARE(said, node + " is unreachable; requests fail with 70015\n" + node + " is back\n");
        ++told;
    }
    QVERIFY2(told > 0, "no process told that the killed master was unreachable");
    const auto bySecond = [](const std::map<int, int> &counts) {
        QStringList parts;
        for (const auto &[second, count] : counts)
            parts.append(QStringLiteral("%1 s: %2").arg(second).arg(count));
        return parts.join(QStringLiteral(", "));
    };
    std::map<int, int> deliveredBySecond;
    for (const QString &text : failedButDelivered) {
        const qint64 at = failedAt[text];
        ++deliveredBySecond[at < 0 ? -1 : int(at / 1000)];
    }
    qInfo("cluster: %d sends; lost %d, doubled %d, out of order %d; failed %d, of which delivered %d; a "
          "replica "
          "took over %lld ms after the kill",
        kProcesses * kMessages, lost, doubled, outOfOrder, failures, int(failedButDelivered.size()),
        tookOverMs);
    qInfo("failures by second after the kill: %s", qPrintable(bySecond(failuresBySecond)));
    qInfo("failed but delivered, by second: %s", qPrintable(bySecond(deliveredBySecond)));
    QVERIFY2(lost == 0, qPrintable(QStringLiteral("lost: ") + lostTexts.join(QStringLiteral(", "))));
    QCOMPARE(doubled, 0);
    QCOMPARE(outOfOrder, 0);
    // The migrated receiver kept receiving, the killed master's users too.
    QVERIFY(processes[1]->linesStartingWith("from ").size() > receivedAfterMigration);
}

void TestRedisCluster::aReplicaThatLinksLaterKeepsWhatWasSentThroughAFailover()
{
    RedisCluster cluster {3, 0};
    QString error;
    QVERIFY2(cluster.start(&error), qPrintable(error));
    const QString nameSpace = QStringLiteral("later-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QProcessEnvironment environment = sharedEnvironment(cluster.url(), nameSpace);
    ChildProcess receiver(QStringLiteral(FAULT_PEER), {QStringLiteral("r0")}, environment);
    ChildProcess sender(
        QStringLiteral(FAULT_PEER), {QStringLiteral("s0"), QStringLiteral("r0")}, environment);
    for (ChildProcess *peer : {&receiver, &sender})
        QVERIFY2(waitForSaid(*peer, QStringLiteral("login"), 1, 30000)
                && said(*peer, QStringLiteral("login")).constFirst().endsWith(QLatin1String(" login ok")),
            peer->report().constData());
    // Texts of 100 KB, so that what a stopped replica misses is more than
    // the sockets between it and its master hold.
    sender.write("size 100000");
    sender.write("interval 50");
    QVERIFY2(waitForSaid(receiver, QStringLiteral("from"), 10, 30000), receiver.report().constData());

    // The processes read the map without a replica; one links now.
    const int master = cluster.masterOf(inboxKey(nameSpace, QStringLiteral("r0")));
    const int replica = cluster.addReplica(master, &error);
    QVERIFY2(replica != 0, qPrintable(error));
    QTest::qWait(kReplicaSeenMs);
    // The receiver stops reading too, so that the texts wait in its inbox.
    sender.write("interval 10");
    cluster.pauseNode(replica);
    ::kill(pid_t(receiver.processId()), SIGSTOP);
    auto resumeReceiver = qScopeGuard([&] { ::kill(pid_t(receiver.processId()), SIGCONT); });
    QTest::qWait(4000);
    cluster.crash(master);
    const qint64 killedAt = now();
    cluster.resumeNode(replica);
    QDeadlineTimer failover(kFailoverBoundMs);
    while (!failover.hasExpired() && cluster.masterOf(inboxKey(nameSpace, QStringLiteral("r0"))) != replica)
        QTest::qWait(100);
    QVERIFY2(cluster.masterOf(inboxKey(nameSpace, QStringLiteral("r0"))) == replica,
        "the replica did not take over its master's slots");
    const qint64 tookOverAt = now();
    resumeReceiver.dismiss();
    ::kill(pid_t(receiver.processId()), SIGCONT);
    sender.write("interval 100");
    QTest::qWait(3000);
    sender.write("interval 0");
    const QDeadlineTimer ending(10000);
    while (said(sender, QStringLiteral("ok")).size() + said(sender, QStringLiteral("failed")).size()
        < said(sender, QStringLiteral("sent")).size()) {
        QVERIFY2(!ending.hasExpired(), "a send had no outcome 10 s after the failover");
        QTest::qWait(50);
    }
    QTest::qWait(1500); // for what is on its way to the receiver

    std::map<int, int> received; // text, times
    for (const QString &line : said(receiver, QStringLiteral("from")))
        ++received[line.section(QLatin1Char(' '), 4, 4).toInt()];
    int lost = 0;
    int okAfterFailover = 0;
    QStringList lostTexts;
    for (const QString &line : said(sender, QStringLiteral("ok"))) {
        const int text = line.section(QLatin1Char(' '), 2, 2).toInt();
        okAfterFailover += line.section(QLatin1Char(' '), 0, 0).toLongLong() > tookOverAt ? 1 : 0;
        if (received.count(text) == 0 && ++lost <= 10)
            lostTexts.append(QString::number(text));
    }
    int doubled = 0;
    for (const auto &[text, times] : received)
        doubled += times > 1 ? 1 : 0;
    qInfo("a replica linked later: %lld sends, %lld failed; lost %d, doubled %d; a replica took over %lld ms "
          "after the kill",
        qlonglong(said(sender, QStringLiteral("sent")).size()),
        qlonglong(said(sender, QStringLiteral("failed")).size()), lost, doubled, tookOverAt - killedAt);
    QVERIFY2(lost == 0,
        qPrintable(QStringLiteral("%1 texts reported sent were lost: ").arg(lost)
            + lostTexts.join(QLatin1Char(' '))));
    QCOMPARE(doubled, 0);
    // The promoted master has no replica: sends go on without waiting.
    QVERIFY2(okAfterFailover > 0, "no send succeeded after the failover");
    const QByteArray node
        = "libtim emulator: the shared service at redis://127.0.0.1:" + QByteArray::number(master);
    QCOMPARE(
        sender.standardError(), node + " is unreachable; requests fail with 70015\n" + node + " is back\n");
}

QTEST_GUILESS_MAIN(TestRedisCluster)
#include "tst_redis_cluster.moc"
