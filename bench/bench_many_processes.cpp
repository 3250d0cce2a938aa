// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Sixteen sender processes to sixteen receivers on the shared service, each
// sender to a receiver of its own, on one Redis and on a Redis Cluster of
// three masters on the same machine: the messages per second from the start
// signal to the last receiver's last message, and the Redis commands per
// message (INFO commandstats of every master, before and after).
#include "figures.h"
#include "redis_cluster.h"
#include "redis_server.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>

#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int kPairs = 16;
constexpr int kTexts = 2000;

// The commands that the service's scripts make: each script counts once, as
// the EVALSHA that runs it. Read off the scripts' own source, so that the
// count follows them.
QStringList commandsInScripts()
{
    QFile source(QStringLiteral(SHARED_SCRIPTS_SOURCE));
    if (!source.open(QIODevice::ReadOnly)) {
        qWarning("the scripts' source is not at %s: commands per message count their calls", SHARED_SCRIPTS_SOURCE);
        return {};
    }
    static const QRegularExpression call(QStringLiteral("call\\('([A-Z]+)'"));
    QStringList names;
    auto match = call.globalMatch(QString::fromUtf8(source.readAll()));
    while (match.hasNext())
        names.append(match.next().captured(1).toLower());
    names.removeDuplicates();
    return names;
}

// The commands that the processes sent so far, over the masters: every
// command's calls, less those that only the service's scripts make and the
// INFO that reads them. A command that a script makes is not counted when
// the service sends it itself either; none of those is on a message's path.
double commandCalls(const QStringList &infos)
{
    static const QRegularExpression calls(
        QStringLiteral("^cmdstat_([\\w|]+):calls=(\\d+)"), QRegularExpression::MultilineOption);
    static const QStringList notSent = commandsInScripts() << QStringLiteral("info");
    double total = 0;
    for (const QString &info : infos) {
        auto match = calls.globalMatch(info);
        while (match.hasNext()) {
            const QRegularExpressionMatch found = match.next();
            if (!notSent.contains(found.captured(1)))
                total += found.captured(2).toDouble();
        }
    }
    return total;
}

class Peer
{
public:
    Peer(const QString &url, const QString &nameSpace, const QString &user, const QString &to, int count,
        int expect)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUORVEL_EMULATOR_NAMESPACE"), nameSpace);
        environment.remove(QStringLiteral("QUORVEL_EMULATOR_JOURNAL"));
        environment.remove(QStringLiteral("QUORVEL_EMULATOR_EVENTS"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quorvel.debug=false"));
        m_process.setProcessEnvironment(environment);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setReadChannel(QProcess::StandardError);
        m_process.start(QStringLiteral(SHARED_LOAD_PEER),
            {url, user, to, QString::number(count), QString::number(expect)});
    }
    ~Peer()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    bool waitFor(const char *word)
    {
        for (;;) {
            while (!m_process.canReadLine()) {
                if (!m_process.waitForReadyRead(60000))
                    return false;
            }
            const QByteArray line = m_process.readLine().trimmed();
            if (line == word)
                return true;
            m_said += line + ' ';
            if (line == "failed")
                return false;
        }
    }
    void go()
    {
        m_process.write("go\n");
        m_process.waitForBytesWritten(10000);
    }
    // What it said besides the words waited for.
    const QByteArray &said() const { return m_said; }

private:
    QProcess m_process;
    QByteArray m_said;
};

void BM_ManyProcesses(benchmark::State &state)
{
    const bool cluster = state.range(0) > 1;
    RedisServer single;
    RedisCluster masters(3, 0);
    QString error;
    if (!(cluster ? masters.start(&error) : single.start(&error))) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    const QString url = cluster ? masters.url() : single.url();
    const auto infos = [&] {
        QStringList all;
        for (const int port : cluster ? masters.masterPorts() : QList<int> {single.port()})
            all.append(cluster ? masters.cliAt(port, {QStringLiteral("INFO"), QStringLiteral("commandstats")})
                               : single.cli({QStringLiteral("INFO"), QStringLiteral("commandstats")}));
        return all;
    };
    for (auto _ : state) {
        const QString nameSpace
            = QStringLiteral("bench-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        std::vector<std::unique_ptr<Peer>> peers;
        for (int i = 0; i < kPairs; ++i) {
            const QString receiver = QStringLiteral("receiver%1").arg(i);
            peers.push_back(std::make_unique<Peer>(url, nameSpace, receiver, receiver, 0, kTexts));
            peers.push_back(std::make_unique<Peer>(
                url, nameSpace, QStringLiteral("sender%1").arg(i), receiver, kTexts, 0));
        }
        for (auto &peer : peers) {
            if (!peer->waitFor("ready")) {
                state.SkipWithError("a process did not log in");
                return;
            }
        }
        const double callsBefore = commandCalls(infos());
        const auto start = std::chrono::steady_clock::now();
        for (auto &peer : peers)
            peer->go();
        for (auto &peer : peers) {
            if (!peer->waitFor("done")) {
                const std::string why
                    = "a process did not finish, or a send failed: " + peer->said().left(300).toStdString();
                state.SkipWithError(why.c_str());
                return;
            }
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.counters["commands_per_message"] = (commandCalls(infos()) - callsBefore) / (kPairs * kTexts);
    }
    state.SetItemsProcessed(state.iterations() * kPairs * kTexts);
}
BENCHMARK(BM_ManyProcesses)
    ->ArgName("masters")
    ->Arg(1)
    ->Arg(3)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

std::optional<double> rate(const bench::Results &results, int masters)
{
    return results.counter("BM_ManyProcesses/masters:" + std::to_string(masters), "items_per_second");
}

std::optional<double> commandsPerMessage(const bench::Results &results, int masters)
{
    return results.counter("BM_ManyProcesses/masters:" + std::to_string(masters), "commands_per_message");
}

const int g_figures = [] {
    bench::addTarget(
        90, "16 x 16 processes: throughput on 3 masters vs one Redis", bench::Unit::Ratio,
        [](const bench::Results &r) { return bench::ratio(rate(r, 3), rate(r, 1)); }, bench::Goal::AtLeast,
        2);
    bench::addQuantity(91, "  one Redis, messages/s", bench::Unit::PerSecond,
        [](const bench::Results &r) { return rate(r, 1); });
    bench::addQuantity(92, "  3 masters, messages/s", bench::Unit::PerSecond,
        [](const bench::Results &r) { return rate(r, 3); });
    bench::addTarget(
        93, "16 x 16 processes: Redis commands per message, one Redis", bench::Unit::Decimal,
        [](const bench::Results &r) { return commandsPerMessage(r, 1); }, bench::Goal::AtMost, 2);
    return bench::addQuantity(94, "  on 3 masters", bench::Unit::Decimal,
        [](const bench::Results &r) { return commandsPerMessage(r, 3); });
}();

} // namespace
