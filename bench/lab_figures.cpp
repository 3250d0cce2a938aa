// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The shared service's figures across the lab's hosts (bench/lab-figures.sh
// runs it, as root; not in CI):
// - on a Redis Cluster of three masters and three replicas on six hosts,
//   sixteen fault peers on eight client hosts: the latency of one-to-one
//   texts from send to receipt at a light load (p50, p99) and the
//   throughput with 16 texts in flight a peer, at links of 2 ms and of
//   10 ms one way, paired round by round (the order alternating), with the
//   ratio of 10 ms to 2 ms each round; the same for messages to a group of
//   1,000 members, the sixteen peers among them (the rest logged in
//   nowhere), from send to each peer's receipt;
// - what WAIT buys: a master and two client hosts cut off 10 s, longer than
//   the node timeout, with the service's WAIT and without it
//   (QUORVEL_EMULATOR_REPLICAS=0);
// - the single-Redis fault table's link rows across hosts: a 1.4 s round
//   trip, a stall of 5 s, and 5% of packets lost, each way.
// Each figure is printed with the median and the quartiles of its rounds.
#include "lab_network.h"
#include "lab_peers.h"
#include "lab_redis.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kRounds = 5;
constexpr int kLightIntervalMs = 200;
constexpr int kLightMs = 4000;
constexpr int kWindow = 16;
constexpr int kFullMs = 3000;
constexpr int kGroupMembers = 1000;
constexpr int kGroupIntervalMs = 1000;
constexpr int kGroupWindow = 2;

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

QString spread(const std::vector<double> &rounds, int decimals = 1)
{
    return QStringLiteral("%1 (quartiles %2, %3)")
        .arg(quantile(rounds, 0.5), 0, 'f', decimals)
        .arg(quantile(rounds, 0.25), 0, 'f', decimals)
        .arg(quantile(rounds, 0.75), 0, 'f', decimals);
}

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

bool outcomesOf(LabPeers &peers)
{
    QString missing;
    if (!peers.waitForOutcomes(15000, &missing)) {
        say(QStringLiteral("no outcome within 15 s for ") + missing);
        return false;
    }
    // What was reported sent comes within a few round trips.
    QTest::qWait(1500);
    return true;
}

struct LoadFigures {
    double p50Ms = -1;
    double p99Ms = -1;
    double perSecond = -1; // reported sent
};

// The latencies from send to each receipt at one send every intervalMs a
// peer, then the throughput with `window` in flight a peer.
LoadFigures measureLoad(LabPeers &peers, int intervalMs, int window)
{
    LoadFigures figures;
    qint64 from = now();
    peers.tell("interval " + QByteArray::number(intervalMs));
    QTest::qWait(kLightMs);
    peers.tell("interval 0");
    qint64 to = now();
    if (!outcomesOf(peers))
        return figures;
    const TextTally light = peers.gathered().tally(from, to);
    std::vector<double> latencies(light.receiptLatenciesMs.begin(), light.receiptLatenciesMs.end());
    figures.p50Ms = quantile(latencies, 0.5);
    figures.p99Ms = quantile(latencies, 0.99);

    from = now();
    peers.tell("window " + QByteArray::number(window));
    QTest::qWait(kFullMs);
    peers.tell("window 0");
    to = now();
    if (!outcomesOf(peers))
        return figures;
    const TextTally full = peers.gathered().tally(from, to);
    figures.perSecond = 1000.0 * (full.sends - full.failed.size()) / static_cast<double>(to - from);
    return figures;
}

// The group "crowd": the peers and members logged in nowhere, straight
// into Redis, as a group that they joined.
bool makeGroup(LabNetwork &network, LabPeers &peers, const QString &nameSpace)
{
    QStringList members;
    for (int peer = 0; peer < peers.count(); ++peer)
        members << peers.user(peer);
    for (int member = members.size(); member < kGroupMembers; ++member)
        members << QStringLiteral("member-%1").arg(member);
    const QString key = nameSpace + QStringLiteral(":{g:crowd}:");
    const QStringList node {"-c", "-h", network.address(0), "-p", "6379"};
    const QString pushed = network.run(
        0, QStringLiteral("redis-cli"), node + QStringList {"RPUSH", key + "members"} + members);
    const QString typed
        = network.run(0, QStringLiteral("redis-cli"), node + QStringList {"HSET", key + "group", "type", ""});
    return pushed.trimmed() == QString::number(kGroupMembers) && typed.trimmed() == QLatin1String("1");
}

void clusterFigures()
{
    constexpr int kNodeHosts = 6;
    constexpr int kClientHosts = 8;
    LabNetwork network;
    QString error;
    if (!network.start(kNodeHosts + kClientHosts, LinkShape {2, 0.5, 0}, &error))
        return say(error);
    LabRedis cluster(network, {0, 1, 2, 3, 4, 5}, 2000);
    if (!cluster.start(&error))
        return say(error);
    QList<int> clientHosts;
    for (int host = kNodeHosts; host < kNodeHosts + kClientHosts; ++host)
        clientHosts.append(host);
    LabPeers peers(QStringLiteral(FAULT_PEER), network, clientHosts, 2);
    const QString nameSpace = "lab-figures-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!peers.start(cluster.url(), nameSpace, &error))
        return say(error);
    if (!makeGroup(network, peers, nameSpace))
        return say(QStringLiteral("the group could not be made"));

    const double delays[2] {2, 10};
    const QString kinds[2] {QStringLiteral("one-to-one"), QStringLiteral("group")};
    // By kind and link, each round's figures; by kind, each round's ratios.
    std::vector<double> p50[2][2], p99[2][2], perSecond[2][2];
    std::vector<double> p50Ratio[2], p99Ratio[2], perSecondRatio[2];
    for (int round = 0; round < kRounds; ++round) {
        LoadFigures measured[2][2];
        for (int step = 0; step < 2; ++step) {
            const int link = (round + step) % 2;
            for (int host = 0; host < network.hosts(); ++host)
                network.shapeLink(host, LinkShape {delays[link], delays[link] / 4, 0}, LinkShape());
            measured[0][link] = measureLoad(peers, kLightIntervalMs, kWindow);
            peers.tell("group crowd");
            measured[1][link] = measureLoad(peers, kGroupIntervalMs, kGroupWindow);
            peers.tell("group");
            for (int kind = 0; kind < 2; ++kind) {
                const LoadFigures &figures = measured[kind][link];
                say(QStringLiteral("round %1, links %2 ms one way, %3: p50 %4 ms, p99 %5 ms, %6 sent/s")
                        .arg(round + 1)
                        .arg(delays[link])
                        .arg(kinds[kind])
                        .arg(figures.p50Ms)
                        .arg(figures.p99Ms)
                        .arg(figures.perSecond, 0, 'f', 0));
                p50[kind][link].push_back(figures.p50Ms);
                p99[kind][link].push_back(figures.p99Ms);
                perSecond[kind][link].push_back(figures.perSecond);
            }
        }
        for (int kind = 0; kind < 2; ++kind) {
            p50Ratio[kind].push_back(measured[kind][1].p50Ms / measured[kind][0].p50Ms);
            p99Ratio[kind].push_back(measured[kind][1].p99Ms / measured[kind][0].p99Ms);
            perSecondRatio[kind].push_back(measured[kind][1].perSecond / measured[kind][0].perSecond);
        }
    }
    const QString loads[2][2] {{QStringLiteral("%1 texts/s a peer").arg(1000 / kLightIntervalMs),
                                   QStringLiteral("texts/s, %1 in flight a peer").arg(kWindow)},
        {QStringLiteral("%1 message/s a peer, to %2 members").arg(1000 / kGroupIntervalMs).arg(kGroupMembers),
            QStringLiteral("messages/s, %1 in flight a peer").arg(kGroupWindow)}};
    say(QStringLiteral("\n| cluster across hosts | links 2 ms | links 10 ms | 10 ms / 2 ms (paired) |"));
    say(QStringLiteral("|---|---|---|---|"));
    for (int kind = 0; kind < 2; ++kind) {
        say(QStringLiteral("| %1: p50 send to receipt (ms), %2 | %3 | %4 | %5 |")
                .arg(kinds[kind], loads[kind][0], spread(p50[kind][0]), spread(p50[kind][1]),
                    spread(p50Ratio[kind], 2)));
        say(QStringLiteral("| %1: p99 send to receipt (ms) | %2 | %3 | %4 |")
                .arg(kinds[kind], spread(p99[kind][0]), spread(p99[kind][1]), spread(p99Ratio[kind], 2)));
        say(QStringLiteral("| %1: %2 | %3 | %4 | %5 |")
                .arg(kinds[kind], loads[kind][1], spread(perSecond[kind][0]), spread(perSecond[kind][1]),
                    spread(perSecondRatio[kind], 2)));
    }
    peers.quit(&error);
}

void partitionWithAndWithoutWait()
{
    say(QStringLiteral(
        "\n| a master and two client hosts cut off 10 s | sends | lost | doubled | failed | failed but "
        "delivered | new log-ins |"));
    say(QStringLiteral("|---|---|---|---|---|---|---|"));
    for (const QString &replicas : {QString(), QStringLiteral("0")}) {
        LabNetwork network;
        QString error;
        if (!network.start(14, LinkShape {2, 0.5, 0}, &error))
            return say(error);
        LabRedis cluster(network, {0, 1, 2, 3, 4, 5}, 2000);
        if (!cluster.start(&error))
            return say(error);
        QProcessEnvironment extra;
        if (!replicas.isEmpty())
            extra.insert(QStringLiteral("QUORVEL_EMULATOR_REPLICAS"), replicas);
        LabPeers peers(QStringLiteral(FAULT_PEER), network, {6, 7, 8, 9, 10, 11, 12, 13}, 2);
        if (!peers.start(cluster.url(), "lab-wait-" + QUuid::createUuid().toString(QUuid::WithoutBraces),
                &error, extra))
            return say(error);
        const qint64 from = now();
        peers.tell("interval 100");
        QTest::qWait(1000);
        network.isolate({cluster.masterHosts(0).value(0), 6, 7});
        QTest::qWait(10000);
        network.heal();
        if (!cluster.waitUntilServing(30000, &error))
            say(error);
        QTest::qWait(3000);
        peers.tell("interval 0");
        const qint64 to = now();
        outcomesOf(peers);
        const TextTally tally = peers.gathered().tally(from, to);
        say(QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 |")
                .arg(replicas.isEmpty() ? QStringLiteral("with WAIT (the default)")
                                        : QStringLiteral("without (QUORVEL_EMULATOR_REPLICAS=0)"))
                .arg(tally.sends)
                .arg(tally.lost.size())
                .arg(tally.doubled.size())
                .arg(tally.failed.size())
                .arg(tally.failedButDelivered.size())
                .arg(peers.newLogIns()));
        peers.quit(&error);
    }
}

// One row of the link faults: the fault made while the peers send every
// intervalMs, then counted.
void linkRow(LabPeers &peers, const QString &name, int intervalMs, const std::function<void()> &fault)
{
    const qint64 from = now();
    peers.tell("interval " + QByteArray::number(intervalMs));
    fault();
    peers.tell("interval 0");
    const qint64 to = now();
    outcomesOf(peers);
    const TextTally tally = peers.gathered().tally(from, to);
    std::vector<double> latencies(tally.latenciesMs.begin(), tally.latenciesMs.end());
    say(QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 ms | %9 ms | %10 |")
            .arg(name)
            .arg(tally.sends)
            .arg(tally.lost.size())
            .arg(tally.doubled.size())
            .arg(tally.failed.size())
            .arg(tally.failedButDelivered.size())
            .arg(tally.failedButApplied.size())
            .arg(tally.longestFailMs)
            .arg(quantile(latencies, 0.5))
            .arg(peers.newLogIns()));
}

void linkRows()
{
    constexpr int kClientHosts = 8;
    LabNetwork network;
    QString error;
    if (!network.start(1 + kClientHosts, LinkShape {2, 0.5, 0}, &error))
        return say(error);
    LabRedis redis(network, 0);
    if (!redis.start(&error))
        return say(error);
    QList<int> clientHosts;
    for (int host = 1; host <= kClientHosts; ++host)
        clientHosts.append(host);
    LabPeers peers(QStringLiteral(FAULT_PEER), network, clientHosts, 1);
    if (!peers.start(redis.url(), "lab-links-" + QUuid::createUuid().toString(QUuid::WithoutBraces), &error))
        return say(error);
    const auto everyClient = [&](const LinkShape &out, const LinkShape &in) {
        for (int host : clientHosts)
            network.shapeLink(host, out, in);
    };
    say(QStringLiteral(
        "\n| link fault, one Redis across hosts | sends | lost | doubled | failed | failed but "
        "delivered | failed but applied | longest time to fail | p50 send to receipt | new log-ins |"));
    say(QStringLiteral("|---|---|---|---|---|---|---|---|---|---|"));
    linkRow(peers, QStringLiteral("1.4 s round trip, a send every 2 s"), 2000, [&] {
        everyClient(LinkShape {700, 0, 0}, LinkShape {700, 0, 0});
        QTest::qWait(10000);
        everyClient(LinkShape {2, 0.5, 0}, LinkShape());
    });
    linkRow(peers, QStringLiteral("Redis's host cut off 5 s"), 100, [&] {
        QTest::qWait(1000);
        network.isolate({0});
        QTest::qWait(5000);
        network.heal();
        QTest::qWait(3000);
    });
    linkRow(peers, QStringLiteral("5% of packets lost each way"), 100, [&] {
        everyClient(LinkShape {2, 0.5, 5}, LinkShape {0, 0, 5});
        QTest::qWait(10000);
        everyClient(LinkShape {2, 0.5, 0}, LinkShape());
    });
    peers.quit(&error);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString missing = LabNetwork::missingPart();
    if (!missing.isEmpty()) {
        say(missing);
        return 2;
    }
    clusterFigures();
    partitionWithAndWithoutWait();
    linkRows();
    return 0;
}
