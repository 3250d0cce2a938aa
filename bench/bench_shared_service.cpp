// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The shared service between two processes against raw Redis: one sender,
// one receiver. The raw baseline is what the service cannot do without: the
// sender's XADD, each waiting for its reply, and the receiver's blocking
// XREAD. Throughput sends as fast as the sender can, with at most 1024 texts
// in flight through the facade, as a client does that wants each to arrive
// (a send queued for longer than its deadline fails); latency paces the
// texts (one each 500 us) and measures each from its send to the receiver's
// observer, with a zero service delay. Each figure is paired, round by
// round, with its raw baseline; the latency's also round by round at its
// worst. The sender's CPU per message is this process's CPU time over a
// throughput round, per text.
#include "bench_support.h"
#include "figures.h"
#include "paired_rounds.h"
#include "redis_server.h"
#include <quorvel/quorvel.h>

#include <benchmark/benchmark.h>
#include <hiredis/hiredis.h>

#include <QJsonObject>
#include <QProcess>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kThroughputTexts = 20000;
constexpr int kLatencyTexts = 2000;
constexpr std::chrono::microseconds kPace {500};
constexpr int kRounds = 5;

double cpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Readings are compared between two processes. That works because the steady clock on Linux is
// monotonic time counted for the whole system, not for each process.
int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The text carries its own send time: sequence 7 sent at 123456789 ns becomes "7 123456789".
std::string stamped(int sequence)
{
    return std::to_string(sequence) + ' ' + std::to_string(nowNs());
}

// The figures from the receiver's result line, in nanoseconds. last is a reading of the same clock
// as nowNs, while p50 and p99 are durations.
struct Received {
    int64_t first = 0;
    int64_t last = 0;
    int64_t p50 = 0;
    int64_t p99 = 0;
};

class Receiver
{
public:
    Receiver(const char *mode, const QString &nameSpace, int count)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUORVEL_EMULATOR_NAMESPACE"), nameSpace);
        environment.remove(QStringLiteral("QUORVEL_EMULATOR_JOURNAL"));
        // As in this process: no debug line per message.
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quorvel.debug=false"));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(SHARED_RECEIVER),
            {QString::fromLatin1(mode), bench::redis()->url(), QString::number(count)});
    }
    ~Receiver()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    bool ready() { return !waitForLine("ready").isEmpty(); }
    std::optional<Received> result()
    {
        const QList<QByteArray> words = waitForLine("result").trimmed().split(' ');
        if (words.size() != 5 || words[0] != "result")
            return std::nullopt;
        return Received {
            words[1].toLongLong(), words[2].toLongLong(), words[3].toLongLong(), words[4].toLongLong()};
    }

private:
    // The library's own trace of received messages comes between.
    QByteArray waitForLine(const char *start)
    {
        for (;;) {
            // Output may arrive as part of a line, so this reads on until a whole one is there.
            // The 60 seconds apply to each wait, not to the total, and the wait also fails once
            // the child has ended.
            while (!m_process.canReadLine()) {
                if (!m_process.waitForReadyRead(60000))
                    return {};
            }
            const QByteArray line = m_process.readLine();
            if (line.startsWith(start))
                return line;
        }
    }
    QProcess m_process;
};

// The facade logged in as "sender" on the shared service, in a namespace of
// the run's own.
class FacadeSender
{
public:
    explicit FacadeSender(const QString &nameSpace)
        : m_facade(Quorvel::getInstance())
    {
        bench::prepareEmulator();
        timemu::setRequestMode(timemu::RequestMode::Service);
        timemu::setService(bench::redis()->url().toStdString(), nameSpace.toStdString());
        timemu::setServiceDelay(std::chrono::milliseconds(0));
        m_connection = QObject::connect(
            m_facade, &Quorvel::sigResult, m_facade,
            [this](const QJsonObject &result) {
                const QString kind = result.value(QLatin1String("RequstType")).toString();
                const bool success = result.value(QLatin1String("Success")).toBool();
                if (kind == QLatin1String("Login"))
                    m_loggedIn = success ? 1 : -1;
                else if (kind == QLatin1String("C2C"))
                    settle(success);
            },
            Qt::DirectConnection);
        m_facade->login(0, QStringLiteral("sender"), 0, QStringLiteral("signature"));
        while (m_loggedIn == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FacadeSender()
    {
        QObject::disconnect(m_connection);
        timemu::setService({});
        timemu::reset();
    }
    bool loggedIn() const { return m_loggedIn == 1; }
    void send(int sequence)
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_settledOne.wait(lock, [&] { return sequence - m_settled < kInFlight; });
        }
        m_facade->sendC2CMsg(QStringLiteral("receiver"), QString::fromStdString(stamped(sequence)));
    }
    int failed() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_failed;
    }

private:
    static constexpr int kInFlight = 1024;
    void settle(bool success)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_settled;
            m_failed += success ? 0 : 1;
        }
        m_settledOne.notify_one();
    }

    Quorvel *m_facade;
    QMetaObject::Connection m_connection;
    std::atomic<int> m_loggedIn {0};
    mutable std::mutex m_mutex;
    std::condition_variable m_settledOne;
    int m_settled = 0;
    int m_failed = 0;
};

class RawSender
{
public:
    explicit RawSender(const QString &nameSpace)
        : m_context(redisConnect("127.0.0.1", bench::redis()->port()))
        , m_stream(nameSpace.toStdString() + ":raw")
    { }
    ~RawSender() { redisFree(m_context); }
    bool connected() const { return m_context && !m_context->err; }
    int failed() const { return m_failed; }
    void send(int sequence)
    {
        const std::string text = stamped(sequence);
        auto *reply = static_cast<redisReply *>(
            redisCommand(m_context, "XADD %s * m %b", m_stream.c_str(), text.data(), text.size()));
        if (!reply || reply->type == REDIS_REPLY_ERROR)
            ++m_failed;
        freeReplyObject(reply);
    }

private:
    redisContext *m_context;
    std::string m_stream;
    int m_failed = 0;
};

struct Round {
    double seconds = 0; // from the first send to the last text's arrival
    double p50Seconds = 0;
    double p99Seconds = 0;
    double cpuSeconds = 0; // this process's, over the same time
};

// One experiment, paced or as fast as the sender can; nothing, with *error,
// when it failed.
template <typename Sender, typename Make>
std::optional<Round> runRound(const char *mode, int count, bool paced, Make make, std::string *error)
{
    if (!bench::redis()) {
        *error = "redis-server did not start";
        return std::nullopt;
    }
    const QString nameSpace = QStringLiteral("bench-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    Receiver receiver(mode, nameSpace, count);
    std::unique_ptr<Sender> sender = make(nameSpace);
    if (!receiver.ready() || !sender) {
        *error = std::string("the receiver or the sender did not start (") + mode + ")";
        return std::nullopt;
    }
    const int64_t start = nowNs();
    const double cpuStart = cpuSeconds();
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        if (paced) {
            std::this_thread::sleep_until(next);
            next += kPace;
        }
        sender->send(i);
    }
    const std::optional<Received> received = receiver.result();
    const double cpu = cpuSeconds() - cpuStart;
    if (sender->failed() > 0) {
        *error = std::to_string(sender->failed()) + " sends failed (" + mode + ")";
        return std::nullopt;
    }
    if (!received) {
        *error = std::string("the receiver did not report (") + mode + ")";
        return std::nullopt;
    }
    return Round {
        double(received->last - start) / 1e9, double(received->p50) / 1e9, double(received->p99) / 1e9, cpu};
}

std::unique_ptr<FacadeSender> facadeSender(const QString &nameSpace)
{
    auto sender = std::make_unique<FacadeSender>(nameSpace);
    // A failed login becomes a null pointer, which runExperiment reports as a sender that did not
    // start.
    return sender->loggedIn() ? std::move(sender) : nullptr;
}

std::unique_ptr<RawSender> rawSender(const QString &nameSpace)
{
    auto sender = std::make_unique<RawSender>(nameSpace);
    return sender->connected() ? std::move(sender) : nullptr;
}

// The rounds of one side, for the medians of what they measured beside the
// paired figure.
class Side
{
public:
    template <typename Sender, typename Make>
    double round(const char *mode, int count, bool paced, Make make, double Round::*figure)
    {
        if (!m_error.empty())
            return 0;
        const std::optional<Round> done = runRound<Sender>(mode, count, paced, make, &m_error);
        if (!done)
            return 0;
        m_rates.push_back(count / done->seconds);
        m_p50s.push_back(done->p50Seconds * 1e6);
        m_p99s.push_back(done->p99Seconds * 1e6);
        m_cpus.push_back(done->cpuSeconds / count * 1e6);
        return (*done).*figure;
    }

    const std::string &error() const { return m_error; }
    double rate() const { return bench::medianOf(m_rates); }
    double p50Us() const { return bench::medianOf(m_p50s); }
    double p99Us() const { return bench::medianOf(m_p99s); }
    double cpuUsPerMessage() const { return bench::medianOf(m_cpus); }
    // The largest ratio of a round's figure to the same round's other side.
    static double worstRatio(const std::vector<double> &over, const std::vector<double> &under)
    {
        double worst = 0;
        for (std::size_t i = 0; i < std::min(over.size(), under.size()); ++i)
            worst = std::max(worst, over[i] / under[i]);
        return worst;
    }
    double worstP50Ratio(const Side &baseline) const { return worstRatio(m_p50s, baseline.m_p50s); }
    double worstP99Ratio(const Side &baseline) const { return worstRatio(m_p99s, baseline.m_p99s); }

private:
    std::vector<double> m_rates;
    std::vector<double> m_p50s;
    std::vector<double> m_p99s;
    std::vector<double> m_cpus; // us per message
    std::string m_error;
};

bool failedSide(benchmark::State &state, const Side &shared, const Side &raw)
{
    for (const Side *side : {&shared, &raw}) {
        if (!side->error().empty()) {
            state.SkipWithError(side->error().c_str());
            return true;
        }
    }
    return false;
}

// Raw Redis's time over the service's is the service's throughput over raw Redis's.
void BM_SharedThroughputPaired(benchmark::State &state)
{
    Side shared;
    Side raw;
    bench::runPaired(
        state, kRounds,
        [&] { return raw.round<RawSender>("raw", kThroughputTexts, false, rawSender, &Round::seconds); },
        [&] {
            return shared.round<FacadeSender>(
                "facade", kThroughputTexts, false, facadeSender, &Round::seconds);
        });
    if (failedSide(state, shared, raw))
        return;
    state.counters["shared_per_second"] = shared.rate();
    state.counters["raw_per_second"] = raw.rate();
    state.counters["shared_cpu_us"] = shared.cpuUsPerMessage();
    state.counters["raw_cpu_us"] = raw.cpuUsPerMessage();
}
BENCHMARK(BM_SharedThroughputPaired)->Unit(benchmark::kSecond)->Iterations(1);

void BM_SharedLatencyPaired(benchmark::State &state)
{
    Side shared;
    Side raw;
    bench::runPaired(
        state, kRounds,
        [&] {
            return shared.round<FacadeSender>(
                "facade", kLatencyTexts, true, facadeSender, &Round::p50Seconds);
        },
        [&] { return raw.round<RawSender>("raw", kLatencyTexts, true, rawSender, &Round::p50Seconds); });
    if (failedSide(state, shared, raw))
        return;
    state.counters["shared_p50_us"] = shared.p50Us();
    state.counters["shared_p99_us"] = shared.p99Us();
    state.counters["raw_p50_us"] = raw.p50Us();
    state.counters["raw_p99_us"] = raw.p99Us();
    state.counters["worst_p50_ratio"] = shared.worstP50Ratio(raw);
    state.counters["worst_p99_ratio"] = shared.worstP99Ratio(raw);
}
BENCHMARK(BM_SharedLatencyPaired)->Unit(benchmark::kSecond)->Iterations(1);

const int g_figures = [] {
    bench::addPairedRatio(70, "Shared service between two processes: throughput vs raw Redis",
        "BM_SharedThroughputPaired", 0.8, bench::Goal::AtLeast);
    bench::addQuantity(71, "  shared service, messages/s (median)", bench::Unit::PerSecond,
        [](const bench::Results &r) { return r.counter("BM_SharedThroughputPaired", "shared_per_second"); });
    bench::addQuantity(72, "  raw Redis (XADD, blocking XREAD), messages/s (median)", bench::Unit::PerSecond,
        [](const bench::Results &r) { return r.counter("BM_SharedThroughputPaired", "raw_per_second"); });
    bench::addTarget(
        68, "Shared service: the sender's CPU per message, us", bench::Unit::Decimal,
        [](const bench::Results &r) { return r.counter("BM_SharedThroughputPaired", "shared_cpu_us"); },
        bench::Goal::AtMost, 20);
    bench::addQuantity(69, "  raw Redis sender's CPU per message, us", bench::Unit::Decimal,
        [](const bench::Results &r) { return r.counter("BM_SharedThroughputPaired", "raw_cpu_us"); });
    bench::addPairedRatio(
        73, "Shared service: p50 latency in raw Redis round trips", "BM_SharedLatencyPaired", 2.5);
    bench::addTarget(
        78, "  p50 in raw round trips, worst of the rounds", bench::Unit::Ratio,
        [](const bench::Results &r) { return r.counter("BM_SharedLatencyPaired", "worst_p50_ratio"); },
        bench::Goal::AtMost, 2.5);
    bench::addTarget(
        79, "  p99 in raw round trips, worst of the rounds", bench::Unit::Ratio,
        [](const bench::Results &r) { return r.counter("BM_SharedLatencyPaired", "worst_p99_ratio"); },
        bench::Goal::AtMost, 5);
    bench::addQuantity(74, "  shared service p50, us (median)", bench::Unit::Count,
        [](const bench::Results &r) { return r.counter("BM_SharedLatencyPaired", "shared_p50_us"); });
    bench::addQuantity(75, "  shared service p99, us (median)", bench::Unit::Count,
        [](const bench::Results &r) { return r.counter("BM_SharedLatencyPaired", "shared_p99_us"); });
    bench::addQuantity(76, "  raw Redis round trip p50, us (median)", bench::Unit::Count,
        [](const bench::Results &r) { return r.counter("BM_SharedLatencyPaired", "raw_p50_us"); });
    return bench::addQuantity(77, "  raw Redis round trip p99, us (median)", bench::Unit::Count,
        [](const bench::Results &r) { return r.counter("BM_SharedLatencyPaired", "raw_p99_us"); });
}();

} // namespace
