// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The shared service on a Redis Cluster spread over hosts of the lab: three
// masters and three replicas on six hosts, sixteen processes on eight client
// hosts, links of 2 ms ± 0.5 ms one way. The processes send numbered texts
// to each other while the network is partitioned for real; for each
// partition the table counts what was lost (reported sent, never
// delivered), doubled, failed but delivered, and failed but applied (not
// delivered, yet waiting in an inbox), and checks that every process went
// on afterwards without a new log-in.
#include "lab_network.h"
#include "lab_peers.h"
#include "lab_redis.h"
#include "numbered_texts.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTest>
#include <QUuid>

#include <memory>
#include <vector>

namespace {

constexpr int kNodeHosts = 6;
constexpr int kClientHosts = 8;
constexpr int kProcessesPerHost = 2;
// Longer than the short cut, shorter than the long one.
constexpr int kNodeTimeoutMs = 2000;
constexpr int kSendIntervalMs = 100;
// A request's bound: once the cluster serves again, what was queued behind a
// stalled request has its outcome within it, and every send after that must
// work as before.
constexpr int kRequestBoundMs = 3000;
constexpr int kAfterwardsMs = kRequestBoundMs + 1500;

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

enum class Partition {
    MasterWithTwoClientHosts, // that side's master and two client hosts away from the rest
    ClientHostFromEveryMaster,
    ReplicaDeafToItsMaster, // the master hears its replica, not the reverse
};

struct TableRow {
    QString partition;
    int sends = 0;
    int lost = 0;
    int doubled = 0;
    int failedButDelivered = 0;
    int failedButApplied = 0;
    int failed = 0;
    int newLogIns = 0;
    int failedAfterwards = 0; // sends after the cluster served again that failed or never came
};

} // namespace

Q_DECLARE_METATYPE(Partition)

class TestPartitionTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void partitions_data();
    void partitions();

private:
    int clientHost(int index) const { return kNodeHosts + index; }
    // Makes the cut; what it cut, said.
    // *master: the host of the master that the cut is about. Empty when
    // the cut failed.
    QString cut(Partition partition, const QList<int> &clients, int *master);
    // Texts reported failed that wait in their receivers' inboxes.
    QSet<QString> waitingInInboxes();

    LabNetwork m_network;
    std::unique_ptr<LabRedis> m_cluster;
    QString m_nameSpace;
    std::unique_ptr<LabPeers> m_peers;
    std::vector<TableRow> m_table;
};

void TestPartitionTable::initTestCase()
{
    QUORVEL_REQUIRE_LAB();
    QString error;
    QVERIFY2(m_network.start(kNodeHosts + kClientHosts, LinkShape {2, 0.5, 0}, &error), qPrintable(error));
    QList<int> nodeHosts;
    for (int host = 0; host < kNodeHosts; ++host)
        nodeHosts.append(host);
    m_cluster = std::make_unique<LabRedis>(m_network, nodeHosts, kNodeTimeoutMs);
    QVERIFY2(m_cluster->start(&error), qPrintable(error));

    m_nameSpace = "lab-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QList<int> clientHosts;
    for (int client = 0; client < kClientHosts; ++client)
        clientHosts.append(clientHost(client));
    m_peers
        = std::make_unique<LabPeers>(QStringLiteral(FAULT_PEER), m_network, clientHosts, kProcessesPerHost);
    QVERIFY2(m_peers->start(m_cluster->url(), m_nameSpace, &error), qPrintable(error));
    m_peers->tell("interval " + QByteArray::number(kSendIntervalMs));
}

void TestPartitionTable::cleanupTestCase()
{
    QString error;
    if (m_peers && !m_peers->quit(&error))
        qWarning("%s", qPrintable(error));
    QString table = QStringLiteral(
        "\n| partition | sends | lost | doubled | failed | failed but delivered | failed but applied | "
        "new log-ins | failed or missing afterwards |\n|---|---|---|---|---|---|---|---|---|\n");
    for (const TableRow &row : m_table) {
        table += QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 | %9 |\n")
                     .arg(row.partition)
                     .arg(row.sends)
                     .arg(row.lost)
                     .arg(row.doubled)
                     .arg(row.failed)
                     .arg(row.failedButDelivered)
                     .arg(row.failedButApplied)
                     .arg(row.newLogIns)
                     .arg(row.failedAfterwards);
    }
    std::fputs(table.toUtf8().constData(), stdout);
    m_peers.reset();
    m_cluster.reset();
    m_network.stop();
}

QSet<QString> TestPartitionTable::waitingInInboxes()
{
    QSet<QString> waiting;
    static const QRegularExpression text(QStringLiteral("^c\\d+[a-z] \\d+$"));
    for (int peer = 0; peer < m_peers->count(); ++peer) {
        const QString inbox = m_nameSpace + QStringLiteral(":{u:%1}:inbox").arg(m_peers->user(peer));
        const QString answer = m_network.run(0, QStringLiteral("redis-cli"),
            {"-c", "-h", m_network.address(0), "-p", "6379", "--raw", "XRANGE", inbox, "-", "+"});
        for (const QString &line : answer.split(QLatin1Char('\n'))) {
            if (text.match(line).hasMatch())
                waiting.insert(line);
        }
    }
    return waiting;
}

QString TestPartitionTable::cut(Partition partition, const QList<int> &clients, int *cutMaster)
{
    const QList<int> masters = m_cluster->masterHosts(0);
    const int master = masters.value(0, -1);
    *cutMaster = master;
    const int replica = m_cluster->replicaHostOf(master);
    const QString hosts
        = QStringLiteral("the master on host %1 (its replica on host %2), client hosts %3")
              .arg(master)
              .arg(replica)
              .arg(QString::number(clients.value(0))
                  + (clients.size() > 1 ? QStringLiteral(", %1").arg(clients.value(1)) : QString()));
    bool made = true;
    switch (partition) {
    case Partition::MasterWithTwoClientHosts:
        made = m_network.isolate(QList<int> {master} + clients);
        break;
    case Partition::ClientHostFromEveryMaster:
        for (int each : masters)
            made = m_network.cut(clients.first(), each) && made;
        break;
    case Partition::ReplicaDeafToItsMaster:
        made = m_network.cutOneWay(master, replica);
        break;
    }
    return made ? hosts : QString();
}

void TestPartitionTable::partitions_data()
{
    QTest::addColumn<Partition>("partition");
    QTest::addColumn<QList<int>>("clients"); // client hosts by index
    QTest::addColumn<int>("cutMs");
    QTest::newRow("1. a master and two client hosts cut off 10 s (> node timeout)")
        << Partition::MasterWithTwoClientHosts << QList<int> {0, 1} << 10000;
    QTest::newRow("2. a master and two client hosts cut off 1 s (< node timeout)")
        << Partition::MasterWithTwoClientHosts << QList<int> {2, 3} << 1000;
    QTest::newRow("3. a client host cut off from every master 4 s")
        << Partition::ClientHostFromEveryMaster << QList<int> {4} << 4000;
    QTest::newRow("4. a replica deaf to its master (one way) 4 s")
        << Partition::ReplicaDeafToItsMaster << QList<int>() << 4000;
}

void TestPartitionTable::partitions()
{
    QFETCH(Partition, partition);
    QFETCH(QList<int>, clients);
    QFETCH(int, cutMs);
    QList<int> clientHosts;
    for (int client : clients)
        clientHosts.append(clientHost(client));
    const qint64 start = now();
    QTest::qWait(1000);
    const qint64 cutAt = now();
    int master = -1;
    const QString cutOff = cut(partition, clientHosts, &master);
    QVERIFY2(!cutOff.isEmpty(), "the cut could not be made");
    QTest::qWait(cutMs);
    QVERIFY2(m_network.heal(), "the cut could not be healed");
    QString error;
    QVERIFY2(m_cluster->waitUntilServing(30000, &error), qPrintable(error));
    const qint64 serving = now();
    // A cut shorter than the node timeout promotes nothing.
    if (cutMs < kNodeTimeoutMs)
        QVERIFY2(m_cluster->masterHosts(0).contains(master),
            qPrintable("a failover after a short cut: " + cutOff));
    QTest::qWait(kAfterwardsMs);
    const qint64 end = now();
    QString missing;
    QVERIFY2(m_peers->waitForOutcomes(10000, &missing),
        qPrintable("no outcome 10 s after the row for " + missing));
    // What is reported sent comes within a few round trips; a second for the
    // slowest.
    QTest::qWait(1000);
    const QSet<QString> waiting = waitingInInboxes();

    TableRow row;
    row.partition = QString::fromUtf8(QTest::currentDataTag());
    const NumberedTexts texts = m_peers->gathered();
    const TextTally tally = texts.tally(start, end, waiting);
    row.sends = tally.sends;
    row.lost = tally.lost.size();
    row.doubled = tally.doubled.size();
    row.failed = tally.failed.size();
    row.failedButDelivered = tally.failedButDelivered.size();
    row.failedButApplied = tally.failedButApplied.size();
    QString lost;
    for (const QString &key : tally.lost) {
        const NumberedText &text = texts.texts().value(key);
        const QString inbox = m_nameSpace + QStringLiteral(":{u:%1}:inbox").arg(text.peer);
        lost += QStringLiteral(
            "%1 to %2, whose inbox is on the master of host %3 (sent %4 ms after the cut, ok after "
            "%5 ms); ")
                    .arg(key, text.peer)
                    .arg(m_cluster->hostOfKey(inbox))
                    .arg(text.sentAt - cutAt)
                    .arg(text.outcomeAt - text.sentAt);
    }
    // Every process goes on: what it sends once the cluster serves again
    // works as before.
    QString afterwards;
    const TextTally after = texts.tally(serving + kRequestBoundMs, end);
    for (const QStringList *keys : {&after.lost, &after.failed, &after.doubled}) {
        for (const QString &key : *keys) {
            const NumberedText &text = texts.texts().value(key);
            if (++row.failedAfterwards <= 8)
                afterwards
                    += QStringLiteral("%1 (code %2 after %3 ms, sent %4 ms after the cluster served again, "
                                      "received %5 times); ")
                           .arg(key)
                           .arg(text.code)
                           .arg(text.outcomeAt - text.sentAt)
                           .arg(text.sentAt - serving)
                           .arg(text.receivedAt.size());
        }
    }
    row.newLogIns = m_peers->newLogIns();
    m_table.push_back(row);

    const QByteArray name = row.partition.toUtf8();
    QVERIFY2(row.sends > 0, "no sends under " + name);
    QVERIFY2(row.lost == 0,
        QByteArray::number(row.lost) + " texts reported sent were never delivered under " + name
            + ", cut: " + cutOff.toUtf8() + ": " + lost.toUtf8());
    QVERIFY2(row.doubled == 0, QByteArray::number(row.doubled) + " texts came twice under " + name);
    QVERIFY2(row.newLogIns == 0, QByteArray::number(row.newLogIns) + " new log-ins under " + name);
    QVERIFY2(row.failedAfterwards == 0,
        QByteArray::number(row.failedAfterwards)
            + " sends failed or never came once the cluster served again, under " + name + ": "
            + afterwards.toUtf8());
}

QTEST_GUILESS_MAIN(TestPartitionTable)
#include "tst_partition_table.moc"
