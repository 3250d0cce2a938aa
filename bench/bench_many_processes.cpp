// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Sixteen sender processes to sixteen receivers on the shared service, each
// sender to a receiver of its own, on one Redis and on a Redis Cluster of
// three masters on the same machine, in paired rounds: the messages per
// second from the start signal to the last receiver's last message, and the
// Redis commands per message (INFO commandstats of every master, before and
// after).
#include "figures.h"
#include "paired_rounds.h"
#include "redis_cluster.h"
#include "redis_server.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kPairs = 16;
constexpr int kTexts = 2000;
constexpr int kRounds = 5;

// The commands that the service's scripts make: each script counts once, as
// the EVALSHA that runs it. Read off the scripts' own source, so that the
// count follows them.
QStringList commandsInScripts()
{
    QFile source(QStringLiteral(SHARED_SCRIPTS_SOURCE));
    if (!source.open(QIODevice::ReadOnly)) {
        qWarning("the scripts' source is not at %s: commands per message count their calls",
            SHARED_SCRIPTS_SOURCE);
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

// One side of the rounds: 16 pairs of processes in a namespace of their own
// on one Redis or on the masters; a round returns its seconds, from the
// start signal to the last receiver's last message, and notes its commands
// per message and its rate.
class Side
{
public:
    Side(QString url, std::function<QStringList()> infos)
        : m_url(std::move(url))
        , m_infos(std::move(infos))
    { }

    double round()
    {
        if (!m_error.empty())
            return 0;
        const QString nameSpace
            = QStringLiteral("bench-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        std::vector<std::unique_ptr<Peer>> peers;
        for (int i = 0; i < kPairs; ++i) {
            const QString receiver = QStringLiteral("receiver%1").arg(i);
            peers.push_back(std::make_unique<Peer>(m_url, nameSpace, receiver, receiver, 0, kTexts));
            peers.push_back(std::make_unique<Peer>(
                m_url, nameSpace, QStringLiteral("sender%1").arg(i), receiver, kTexts, 0));
        }
        for (auto &peer : peers) {
            if (!peer->waitFor("ready")) {
                m_error = "a process did not log in on " + m_url.toStdString();
                return 0;
            }
        }
        const double callsBefore = commandCalls(m_infos());
        const auto start = std::chrono::steady_clock::now();
        for (auto &peer : peers)
            peer->go();
        for (auto &peer : peers) {
            if (!peer->waitFor("done")) {
                m_error = "a process did not finish, or a send failed, on " + m_url.toStdString() + ": "
                    + peer->said().left(300).toStdString();
                return 0;
            }
        }
        const double seconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        m_commandsPerMessage.push_back((commandCalls(m_infos()) - callsBefore) / (kPairs * kTexts));
        m_rates.push_back(kPairs * kTexts / seconds);
        return seconds;
    }

    const std::string &error() const { return m_error; }
    double commandsPerMessage() const { return bench::medianOf(m_commandsPerMessage); }
    double rate() const { return bench::medianOf(m_rates); }

private:
    const QString m_url;
    const std::function<QStringList()> m_infos;
    std::vector<double> m_commandsPerMessage;
    std::vector<double> m_rates;
    std::string m_error;
};

// Paired: the cluster's throughput over one Redis's, round by round.
void BM_ManyProcessesPaired(benchmark::State &state)
{
    RedisServer single;
    RedisCluster masters(3, 0);
    QString error;
    if (!single.start(&error) || !masters.start(&error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    const QStringList commandStats {QStringLiteral("INFO"), QStringLiteral("commandstats")};
    Side oneRedis(single.url(), [&] { return QStringList {single.cli(commandStats)}; });
    Side threeMasters(masters.url(), [&] {
        QStringList all;
        for (const int port : masters.masterPorts())
            all.append(masters.cliAt(port, commandStats));
        return all;
    });
    // One Redis's time over the masters' is the masters' throughput over one Redis's.
    bench::runPaired(
        state, kRounds, [&] { return oneRedis.round(); }, [&] { return threeMasters.round(); });
    for (const Side *side : {&oneRedis, &threeMasters}) {
        if (!side->error().empty()) {
            state.SkipWithError(side->error().c_str());
            return;
        }
    }
    state.counters["one_redis_per_second"] = oneRedis.rate();
    state.counters["three_masters_per_second"] = threeMasters.rate();
    state.counters["one_redis_commands_per_message"] = oneRedis.commandsPerMessage();
    state.counters["three_masters_commands_per_message"] = threeMasters.commandsPerMessage();
}
BENCHMARK(BM_ManyProcessesPaired)->Iterations(1)->Unit(benchmark::kSecond);

std::optional<double> counter(const bench::Results &results, const char *name)
{
    return results.counter("BM_ManyProcessesPaired", name);
}

const int g_figures = [] {
    bench::addPairedRatio(90, "16 x 16 processes: throughput on 3 masters vs one Redis",
        "BM_ManyProcessesPaired", 2, bench::Goal::AtLeast);
    bench::addQuantity(91, "  one Redis, messages/s (median)", bench::Unit::PerSecond,
        [](const bench::Results &r) { return counter(r, "one_redis_per_second"); });
    bench::addQuantity(92, "  3 masters, messages/s (median)", bench::Unit::PerSecond,
        [](const bench::Results &r) { return counter(r, "three_masters_per_second"); });
    bench::addTarget(
        93, "16 x 16 processes: Redis commands per message, one Redis", bench::Unit::Decimal,
        [](const bench::Results &r) { return counter(r, "one_redis_commands_per_message"); },
        bench::Goal::AtMost, 2);
    return bench::addQuantity(94, "  on 3 masters", bench::Unit::Decimal,
        [](const bench::Results &r) { return counter(r, "three_masters_commands_per_message"); });
}();

} // namespace
