// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A host that runs for days on the shared service: 200,000 texts to "echo"
// and back through the facade, with the emulator's journal at its default.
// What the host's memory (RSS) and the namespace's Redis memory (the sum of
// MEMORY USAGE over its keys) gain is measured against where each started:
// the host after a warm-up that fills what is bounded (journal, queues,
// allocator), the namespace after one log-in and log-out with no traffic,
// and again after every session has logged out.
#include "bench_support.h"
#include "figures.h"
#include "large_file.h"
#include "redis_server.h"
#include <quorvel/quorvel.h>

#include <benchmark/benchmark.h>
#include <hiredis/hiredis.h>

#include <QJsonObject>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

constexpr int kWarmUpTexts = 20000;
constexpr int kTexts = 200000;
// Texts sent and not yet back: enough to keep the service busy, few enough
// that what is in flight costs little.
constexpr int kWindow = 256;

// What the namespace's keys hold in Redis, in bytes; -1 when Redis failed.
long long nameSpaceBytes(const std::string &nameSpace)
{
    redisContext *context = redisConnect("127.0.0.1", bench::redis()->port());
    if (!context || context->err) {
        redisFree(context);
        return -1;
    }
    long long total = 0;
    std::string cursor = "0";
    do {
        auto *page = static_cast<redisReply *>(
            redisCommand(context, "SCAN %s MATCH %s:* COUNT 1000", cursor.c_str(), nameSpace.c_str()));
        if (!page || page->type != REDIS_REPLY_ARRAY || page->elements != 2) {
            freeReplyObject(page);
            total = -1;
            break;
        }
        cursor = page->element[0]->str;
        for (std::size_t i = 0; i < page->element[1]->elements; ++i) {
            const redisReply *key = page->element[1]->element[i];
            auto *usage = static_cast<redisReply *>(
                redisCommand(context, "MEMORY USAGE %b SAMPLES 0", key->str, key->len));
            if (usage && usage->type == REDIS_REPLY_INTEGER)
                total += usage->integer;
            freeReplyObject(usage);
        }
        freeReplyObject(page);
    } while (cursor != "0");
    redisFree(context);
    return total;
}

class EchoHost
{
public:
    explicit EchoHost(const std::string &nameSpace)
        : m_facade(Quorvel::getInstance())
    {
        bench::prepareEmulator();
        // The default, whose growth is what this measures.
        timemu::setJournalEnabled(true);
        timemu::setRequestMode(timemu::RequestMode::Service);
        timemu::setService(bench::redis()->url().toStdString(), nameSpace);
        m_connections = {
            QObject::connect(
                m_facade, &Quorvel::sigResult, m_facade,
                [this](const QJsonObject &result) {
                    const QString type = result.value(QLatin1String("RequstType")).toString();
                    if (type == QLatin1String("Login") || type == QLatin1String("Logout"))
                        m_sessionChanges.fetch_add(
                            result.value(QLatin1String("Success")).toBool() ? 1 : 1000);
                },
                Qt::DirectConnection),
            QObject::connect(
                m_facade, &Quorvel::sigRecMsg, m_facade, [this] { m_received.fetch_add(1); },
                Qt::DirectConnection),
        };
    }
    ~EchoHost()
    {
        for (const QMetaObject::Connection &connection : m_connections)
            QObject::disconnect(connection);
        timemu::setService({});
        timemu::reset();
    }

    bool logIn()
    {
        return change([this] { m_facade->login(0, QStringLiteral("host"), 0, QStringLiteral("sig")); });
    }
    bool logOut()
    {
        return change([this] { m_facade->logout(); });
    }

    // Sends count texts to echo and waits until all have come back.
    bool echo(int count)
    {
        const int first = m_received.load();
        for (int i = 0; i < count; ++i) {
            if (!waitFor([&] { return m_received.load() - first >= i - kWindow; }))
                return false;
            m_facade->sendC2CMsg(QStringLiteral("echo"), QStringLiteral("text number %1").arg(i));
        }
        return waitFor([&] { return m_received.load() - first >= count; });
    }

private:
    template <typename Done>
    static bool waitFor(Done done)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    template <typename Request>
    bool change(Request request)
    {
        const int before = m_sessionChanges.load();
        request();
        return waitFor([&] { return m_sessionChanges.load() != before; })
            && m_sessionChanges.load() == before + 1;
    }

    Quorvel *m_facade;
    std::vector<QMetaObject::Connection> m_connections;
    std::atomic<int> m_received {0};
    std::atomic<int> m_sessionChanges {0};
};

void BM_LongRunningHost(benchmark::State &state)
{
    if (!bench::redis()) {
        state.SkipWithError("redis-server did not start");
        return;
    }
    for (auto _ : state) {
        const std::string nameSpace
            = "bench-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        EchoHost host(nameSpace);
        if (!host.logIn() || !host.logOut()) {
            state.SkipWithError("the host could not log in and out");
            return;
        }
        const long long fresh = nameSpaceBytes(nameSpace);
        if (!host.logIn() || !host.echo(kWarmUpTexts)) {
            state.SkipWithError("the warm-up texts did not all come back");
            return;
        }
        const long long start = bench::statusBytes("VmRSS");
        if (!host.echo(kTexts)) {
            state.SkipWithError("the texts did not all come back");
            return;
        }
        const long long end = bench::statusBytes("VmRSS");
        if (!host.logOut()) {
            state.SkipWithError("the host could not log out");
            return;
        }
        const long long after = nameSpaceBytes(nameSpace);
        state.counters["rss_gained_bytes"] = double(end - start);
        state.counters["redis_fresh_bytes"] = double(fresh);
        state.counters["redis_gained_bytes"] = double(after - fresh);
    }
    state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_LongRunningHost)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

constexpr double kMB = 1000.0 * 1000.0;

const int g_figures = [] {
    bench::addTarget(
        80, "Long-running host: RSS gained over 200,000 texts", bench::Unit::MiB,
        [](const bench::Results &r) { return r.counter("BM_LongRunningHost", "rss_gained_bytes"); },
        bench::Goal::AtMost, 5 * kMB);
    bench::addTarget(
        81, "Long-running host: namespace's Redis memory after log-out vs fresh", bench::Unit::MiB,
        [](const bench::Results &r) { return r.counter("BM_LongRunningHost", "redis_gained_bytes"); },
        bench::Goal::AtMost, 1 * kMB);
    return bench::addQuantity(82, "  fresh namespace's Redis memory", bench::Unit::MiB,
        [](const bench::Results &r) { return r.counter("BM_LongRunningHost", "redis_fresh_bytes"); });
}();

} // namespace
