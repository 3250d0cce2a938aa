// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Outcome reporting from several emulator threads at once: requests that
// complete through the generic pair, reported to a directly connected
// receiver. The figure is the throughput at each thread count, and how it
// grows from one thread to eight.
#include "bench_support.h"
#include "figures.h"
#include "request_kinds.h"
#include "result_reporting.h"
#include <quorvel/quorvel.h>

#include <benchmark/benchmark.h>

#include <QJsonObject>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr int kOutcomesPerThread = 50000;
constexpr int kMaxThreads = 8;

// Each thread counts the outcomes it receives on a cache line of its own, so
// that counting adds no sharing between the threads.
struct alignas(64) ThreadCount {
    uint64_t outcomes = 0;
};
std::array<ThreadCount, kMaxThreads> g_counts;
thread_local ThreadCount *t_count = nullptr;

const CompletionCallbacks &kRecord = quorvel::genericCompletion<quorvel::kKindLogout>;

// Holds each emulator thread until every outcome is queued, so that the time
// taken is the reporting alone. It runs as the forced-offline observer, the
// one way of the control interface to run a task of ours on a given thread.
class StartGate
{
public:
    // directOutcomes: how many outcomes each thread reports itself, calling
    // the record's success function, once the gate opens.
    void arm(int directOutcomes)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_arrived = 0;
        m_open = false;
        m_directOutcomes = directOutcomes;
    }

    void waitForArrivals(int threads)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_arrived == threads; });
    }

    void open()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }

    static void hold(void *userData)
    {
        auto *gate = static_cast<StartGate *>(userData);
        std::unique_lock<std::mutex> lock(gate->m_mutex);
        t_count = &g_counts[gate->m_arrived++];
        gate->m_changed.notify_all();
        gate->m_changed.wait(lock, [gate] { return gate->m_open; });
        const int outcomes = gate->m_directOutcomes;
        lock.unlock();
        for (int i = 0; i < outcomes; ++i)
            kRecord.success(kRecord.userData);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_arrived = 0;
    bool m_open = false;
    int m_directOutcomes = 0;
};

// Runs the benchmark's iterations: each queues what it needs while the
// threads wait at the gate, then times from the gate's opening until the
// emulator's threads are idle.
enum class Receiver { Connected, None };

template <typename Queue>
void runOutcomes(benchmark::State &state, int threads, int directOutcomes, Receiver connection, Queue queue)
{
    bench::prepareEmulator();
    QObject receiver;
    if (connection == Receiver::Connected) {
        QObject::connect(
            Quorvel::getInstance(), &Quorvel::sigResult, &receiver,
            [](const QJsonObject &) { ++t_count->outcomes; }, Qt::DirectConnection);
    }
    StartGate gate;
    KickOfflineObserver gateObserver {&StartGate::hold, &gate};
    TIMSetKickOfflineCallBack(&gateObserver);
    const int total = threads * kOutcomesPerThread;

    for (auto _ : state) {
        for (ThreadCount &count : g_counts)
            count.outcomes = 0;
        gate.arm(directOutcomes);
        for (int t = 0; t < threads; ++t)
            timemu::deliverKickOffline(timemu::emulatorThread(t));
        queue();
        gate.waitForArrivals(threads);

        const auto start = std::chrono::steady_clock::now();
        gate.open();
        timemu::waitIdle();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());

        uint64_t received = 0;
        for (const ThreadCount &count : g_counts)
            received += count.outcomes;
        if (received != (connection == Receiver::Connected ? static_cast<uint64_t>(total) : 0)) {
            state.SkipWithError(
                ("received " + std::to_string(received) + " outcomes of " + std::to_string(total)).c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * total);
    bench::prepareEmulator();
}

// Requests completed by the emulator on its threads, as the SDK would.
void BM_Outcomes(benchmark::State &state)
{
    const int threads = static_cast<int>(state.range(0));
    runOutcomes(state, threads, 0, Receiver::Connected, [threads] {
        for (int i = 0; i < threads * kOutcomesPerThread; ++i)
            TIMLogout(&kRecord);
        int next = 0;
        for (const timemu::PendingRequest &request : timemu::pendingRequests())
            timemu::complete(
                request.id, timemu::Outcome::succeeded(), timemu::emulatorThread(next++ % threads));
    });
}
BENCHMARK(BM_Outcomes)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same outcomes without the emulator's requests: each thread calls the
// success function itself, which shows the library's and Qt's share alone;
// and once more with no receiver connected, so that Qt delivers nothing.
void BM_OutcomesDirect(benchmark::State &state)
{
    runOutcomes(state, static_cast<int>(state.range(0)), kOutcomesPerThread, Receiver::Connected, [] {});
}
BENCHMARK(BM_OutcomesDirect)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_OutcomesUnconnected(benchmark::State &state)
{
    runOutcomes(state, static_cast<int>(state.range(0)), kOutcomesPerThread, Receiver::None, [] {});
}
BENCHMARK(BM_OutcomesUnconnected)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

std::optional<double> outcomesPerSecond(
    const bench::Results &results, int threads, const char *name = "BM_Outcomes")
{
    return results.counter(std::string(name) + "/threads:" + std::to_string(threads), "items_per_second");
}

std::string notOnFewerThanEightCores()
{
    return std::thread::hardware_concurrency() < 8 ? "fewer than 8 cores" : "";
}

std::optional<double> eightVersusOne(const bench::Results &r)
{
    return bench::ratio(outcomesPerSecond(r, 8), outcomesPerSecond(r, 1));
}

const int g_figures = [] {
    for (int threads : {1, 2, 4, 8}) {
        bench::addQuantity(51, "Outcome reporting, " + std::to_string(threads) + " thread(s), outcomes/s",
            bench::Unit::PerSecond,
            [threads](const bench::Results &r) { return outcomesPerSecond(r, threads); });
    }
    bench::addTarget(52, "Outcome reporting, 8 threads vs 1", bench::Unit::Ratio, eightVersusOne,
        bench::Goal::AtLeast, 3.0, notOnFewerThanEightCores);
    for (const auto &[name, label] :
        {std::pair {"BM_OutcomesDirect", "  the success function called directly"},
            std::pair {"BM_OutcomesUnconnected", "  the same with no receiver connected"}}) {
        bench::addQuantity(53, std::string(label) + ", 8 threads vs 1", bench::Unit::Ratio,
            [name = std::string(name)](const bench::Results &r) {
                return bench::ratio(
                    outcomesPerSecond(r, 8, name.c_str()), outcomesPerSecond(r, 1, name.c_str()));
            });
    }
    return 0;
}();

} // namespace
