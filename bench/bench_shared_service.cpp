// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The shared service between two processes against raw Redis: one sender,
// one receiver. The raw baseline is what the service cannot do without: the
// sender's XADD, each waiting for its reply, and the receiver's blocking
// XREAD. Throughput sends as fast as the sender can, with at most 1024 texts
// in flight through the facade, as a client does that wants each to arrive
// (a send queued for longer than its deadline fails); latency paces the
// texts (one each 500 us) and measures each from its send to the receiver's
// observer, with a zero service delay.
#include "bench_support.h"
#include "figures.h"
#include "redis_server.h"
#include <quorvel/quorvel.h>

#include <benchmark/benchmark.h>
#include <hiredis/hiredis.h>

#include <QJsonObject>
#include <QProcess>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr int kThroughputTexts = 20000;
constexpr int kLatencyTexts = 2000;
constexpr std::chrono::microseconds kPace {500};

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string stamped(int sequence)
{
    return std::to_string(sequence) + ' ' + std::to_string(nowNs());
}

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
        return Received {words[1].toLongLong(), words[2].toLongLong(), words[3].toLongLong(), words[4].toLongLong()};
    }

private:
    // The library's own trace of received messages comes between.
    QByteArray waitForLine(const char *start)
    {
        for (;;) {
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

// Runs one experiment per iteration; paced or as fast as the sender can.
template <typename Sender, typename Make>
void runExperiment(benchmark::State &state, const char *mode, int count, bool paced, Make make)
{
    if (!bench::redis()) {
        state.SkipWithError("redis-server did not start");
        return;
    }
    for (auto _ : state) {
        const QString nameSpace = QStringLiteral("bench-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        Receiver receiver(mode, nameSpace, count);
        std::unique_ptr<Sender> sender = make(nameSpace);
        if (!receiver.ready() || !sender) {
            state.SkipWithError("the receiver or the sender did not start");
            return;
        }
        const int64_t start = nowNs();
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            if (paced) {
                std::this_thread::sleep_until(next);
                next += kPace;
            }
            sender->send(i);
        }
        const std::optional<Received> received = receiver.result();
        if (sender->failed() > 0) {
            const std::string why = std::to_string(sender->failed()) + " sends failed";
            state.SkipWithError(why.c_str());
            return;
        }
        if (!received) {
            state.SkipWithError("the receiver did not report");
            return;
        }
        state.SetIterationTime(double(received->last - start) / 1e9);
        state.counters["p50_us"] = double(received->p50) / 1e3;
        state.counters["p99_us"] = double(received->p99) / 1e3;
    }
    state.SetItemsProcessed(state.iterations() * count);
}

std::unique_ptr<FacadeSender> facadeSender(const QString &nameSpace)
{
    auto sender = std::make_unique<FacadeSender>(nameSpace);
    return sender->loggedIn() ? std::move(sender) : nullptr;
}

std::unique_ptr<RawSender> rawSender(const QString &nameSpace)
{
    auto sender = std::make_unique<RawSender>(nameSpace);
    return sender->connected() ? std::move(sender) : nullptr;
}

void BM_SharedThroughput(benchmark::State &state)
{
    runExperiment<FacadeSender>(state, "facade", kThroughputTexts, false, facadeSender);
}
BENCHMARK(BM_SharedThroughput)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_RawRedisThroughput(benchmark::State &state)
{
    runExperiment<RawSender>(state, "raw", kThroughputTexts, false, rawSender);
}
BENCHMARK(BM_RawRedisThroughput)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_SharedLatency(benchmark::State &state)
{
    runExperiment<FacadeSender>(state, "facade", kLatencyTexts, true, facadeSender);
}
BENCHMARK(BM_SharedLatency)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_RawRedisLatency(benchmark::State &state)
{
    runExperiment<RawSender>(state, "raw", kLatencyTexts, true, rawSender);
}
BENCHMARK(BM_RawRedisLatency)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

const int g_figures = [] {
    bench::addTarget(70, "Shared service between two processes: throughput vs raw Redis", bench::Unit::Ratio,
        [](const bench::Results &r) {
            return bench::ratio(r.counter("BM_SharedThroughput", "items_per_second"),
                r.counter("BM_RawRedisThroughput", "items_per_second"));
        },
        bench::Goal::AtLeast, 0.5);
    bench::addQuantity(71, "  shared service, messages/s", bench::Unit::PerSecond,
        [](const bench::Results &r) { return r.counter("BM_SharedThroughput", "items_per_second"); });
    bench::addQuantity(72, "  raw Redis (XADD, blocking XREAD), messages/s", bench::Unit::PerSecond,
        [](const bench::Results &r) { return r.counter("BM_RawRedisThroughput", "items_per_second"); });
    bench::addTarget(73, "Shared service: p50 latency in raw Redis round trips", bench::Unit::Ratio,
        [](const bench::Results &r) {
            return bench::ratio(r.counter("BM_SharedLatency", "p50_us"), r.counter("BM_RawRedisLatency", "p50_us"));
        },
        bench::Goal::AtMost, 3.0);
    bench::addQuantity(74, "  shared service p50, us", bench::Unit::Count,
        [](const bench::Results &r) { return r.counter("BM_SharedLatency", "p50_us"); });
    bench::addQuantity(75, "  shared service p99, us", bench::Unit::Count,
        [](const bench::Results &r) { return r.counter("BM_SharedLatency", "p99_us"); });
    bench::addQuantity(76, "  raw Redis round trip p50, us", bench::Unit::Count,
        [](const bench::Results &r) { return r.counter("BM_RawRedisLatency", "p50_us"); });
    return bench::addQuantity(77, "  raw Redis round trip p99, us", bench::Unit::Count,
        [](const bench::Results &r) { return r.counter("BM_RawRedisLatency", "p99_us"); });
}();

} // namespace
