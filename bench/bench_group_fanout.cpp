// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A group message on the shared service, from the sender's side, for groups
// of 10 and of 10,000 members (on a Redis of the run's own, the members
// logged in nowhere): the process's CPU time from the send to its outcome
// (what the sender pays; the wait is not spent on a CPU), and the time to
// the outcome, which includes Redis's own work. As the baseline, the same
// entries written by raw Redis in one pipeline. A cost per member is the
// difference between the two groups over the members between them. Right
// after each group message, a text goes to a user outside the group: the
// time to its outcome is what a group message makes the sender's other
// requests wait.
#include "bench_support.h"
#include "figures.h"
#include "redis_server.h"
#include <quorvel/quorvel.h>

#include <benchmark/benchmark.h>
#include <hiredis/hiredis.h>

#include <QJsonObject>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The two group sizes; perMember() divides by their difference, 9990, so they must not be equal.
constexpr int kSmall = 10;
constexpr int kLarge = 10000;

// The clock sums the CPU time of all threads of this process. Redis is a process of its own, so
// its work is left out, and a thread that waits adds nothing.
double cpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Shared by the group and the raw entries, so that both write to names of the same length.
std::string member(int i)
{
    return "member-" + std::to_string(i);
}

// The group "crowd" of the sender and members others, straight into Redis.
bool makeGroup(redisContext *context, const std::string &nameSpace, int members)
{
    // One RPUSH carries the whole group: for 10 members it has 13 arguments, the command, the key,
    // the sender and the 10 others. The braces are Redis's hash tag, which keeps the group's keys
    // in one cluster slot.
    std::vector<std::string> arguments {"RPUSH", nameSpace + ":{g:crowd}:members", "sender"};
    for (int i = 0; i < members; ++i)
        arguments.push_back(member(i));
    // The pointers are taken only once arguments is complete, as a push_back that moves the
    // strings would leave earlier ones dangling.
    std::vector<const char *> argv;
    std::vector<size_t> lengths;
    for (const std::string &argument : arguments) {
        argv.push_back(argument.data());
        lengths.push_back(argument.size());
    }
    auto *pushed
        = static_cast<redisReply *>(redisCommandArgv(context, int(argv.size()), argv.data(), lengths.data()));
    auto *typed = static_cast<redisReply *>(
        redisCommand(context, "HSET %s type %s", (nameSpace + ":{g:crowd}:group").c_str(), ""));
    // A reply is null when the connection failed and of another type when Redis refused the
    // command, so both are checked. freeReplyObject() accepts null, so both can be freed either
    // way.
    const bool made
        = pushed && typed && pushed->type == REDIS_REPLY_INTEGER && typed->type == REDIS_REPLY_INTEGER;
    freeReplyObject(pushed);
    freeReplyObject(typed);
    return made;
}

void BM_GroupMessage(benchmark::State &state)
{
    const int members = static_cast<int>(state.range(0));
    if (!bench::redis()) {
        state.SkipWithError("no redis-server");
        return;
    }
    // A fresh namespace for each run: both sizes call their group "crowd", and under one key the
    // second RPUSH would add its members to those of the first.
    const std::string nameSpace = "bench-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    redisContext *context = redisConnect("127.0.0.1", bench::redis()->port());
    if (!context || context->err || !makeGroup(context, nameSpace, members)) {
        state.SkipWithError("the group could not be made");
        redisFree(context);
        return;
    }
    // This connection only served to make the group, and is closed before anything is timed.
    redisFree(context);

    bench::prepareEmulator();
    timemu::setRequestMode(timemu::RequestMode::Service);
    // Has to be the namespace that makeGroup() wrote to, or the sender would not find the crowd.
    timemu::setService(bench::redis()->url().toStdString(), nameSpace);
    timemu::setServiceDelay(std::chrono::milliseconds(0));
    Quorvel *facade = Quorvel::getInstance();
    // 0 while the login is pending, 1 once in, -1 when refused. It is atomic because the loop
    // below polls it without the mutex.
    std::atomic<int> loggedIn {0};
    // Guards outcomes, failures, asides and asideAt, which the signal's handler writes and the
    // timing loop reads.
    std::mutex mutex;
    std::condition_variable outcome;
    int outcomes = 0;
    int failures = 0;
    int asides = 0;
    std::chrono::steady_clock::time_point asideAt {};
    // The connection is direct, so the handler runs in the thread that emits. This function blocks
    // and runs no event loop while it waits, so a queued call would not arrive and the wait would
    // not end.
    const QMetaObject::Connection connection = QObject::connect(
        facade, &Quorvel::sigResult, facade,
        [&](const QJsonObject &result) {
            const QString kind = result.value(QLatin1String("RequstType")).toString();
            const bool success = result.value(QLatin1String("Success")).toBool();
            if (kind == QLatin1String("Login")) {
                loggedIn = success ? 1 : -1;
            } else if (kind == QLatin1String("C2C")) {
                std::lock_guard<std::mutex> lock(mutex);
                // Taken in the handler, so the time the waiting thread needs to wake up is not
                // part of the aside's time.
                asideAt = std::chrono::steady_clock::now();
                ++asides;
                failures += success ? 0 : 1;
                outcome.notify_one();
            } else if (kind == QLatin1String("C2G")) {
                std::lock_guard<std::mutex> lock(mutex);
                ++(success ? outcomes : failures);
                outcome.notify_one();
            }
        },
        Qt::DirectConnection);
    facade->login(0, QStringLiteral("sender"), 0, QStringLiteral("signature"));
    // A refusal ends the wait too, since -1 is not 0.
    while (loggedIn == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // SkipWithError() does not return from here: the loop below breaks at once and the cleanup at
    // the end still runs.
    if (loggedIn != 1)
        state.SkipWithError("the sender could not log in");

    int sent = 0;
    double cpu = 0;
    double aside = 0;
    for (auto _ : state) {
        if (loggedIn != 1)
            break;
        const auto start = std::chrono::steady_clock::now();
        // The CPU time runs until both outcomes are in, so it includes the aside's. That cost is
        // the same for both group sizes and drops out in perMember().
        const double cpuStart = cpuSeconds();
        facade->sendC2GMsg(QStringLiteral("crowd"), QStringLiteral("a message for the whole crowd"));
        // Taken after sendC2GMsg() has returned, so time spent inside that call does not count as
        // the aside's wait.
        const auto asideStart = std::chrono::steady_clock::now();
        facade->sendC2CMsg(QStringLiteral("aside"), QStringLiteral("a word aside"));
        ++sent;
        std::unique_lock<std::mutex> lock(mutex);
        // The counts run on over the iterations: the third waits until 3 group messages and 3
        // asides have ended. Testing them under the lock also catches an outcome that came before
        // the wait began.
        outcome.wait(lock, [&] { return outcomes + failures >= sent && asides >= sent; });
        aside += std::chrono::duration<double>(asideAt - asideStart).count();
        lock.unlock();
        cpu += cpuSeconds() - cpuStart;
        // Manual time, from before the group's send until both outcomes have come.
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // kAvgIterations divides the sum by the iterations: 0.4 s of CPU over 20 messages is reported
    // as 0.02.
    state.counters["cpu"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    // Turned into milliseconds here, so the figure can use it as it is: 0.1 s over 20 asides gives
    // 5.
    state.counters["aside_ms"] = benchmark::Counter(aside * 1e3, benchmark::Counter::kAvgIterations);
    if (failures > 0)
        state.SkipWithError("a group message failed");
    // The handler holds references to this function's locals, so it has to be disconnected before
    // they go.
    QObject::disconnect(connection);
    timemu::setService({});
    timemu::reset();
}
// ArgName puts "/members:10" and "/members:10000" in the runs' names, which perMember() and
// g_figures build again to find the results; change them together.
BENCHMARK(BM_GroupMessage)
    ->ArgName("members")
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// The members' entries as raw Redis takes them: one pipeline of XADD.
void BM_RawGroupEntries(benchmark::State &state)
{
    const int members = static_cast<int>(state.range(0));
    if (!bench::redis()) {
        state.SkipWithError("no redis-server");
        return;
    }
    redisContext *context = redisConnect("127.0.0.1", bench::redis()->port());
    if (!context || context->err) {
        state.SkipWithError("no connection to redis-server");
        redisFree(context);
        return;
    }
    const std::string nameSpace = "raw-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // redisAppendCommand() only adds to the output buffer. The first redisGetReply() sends it
        // and waits, which makes the whole group one pipeline.
        for (int i = 0; i < members; ++i) {
            const std::string inbox = nameSpace + ":{u:" + member(i) + "}:inbox";
            redisAppendCommand(context, "XADD %s * peer crowd type 2 n 1 t0 1 c0 %s", inbox.c_str(),
                "a message for the whole crowd");
        }
        bool replied = true;
        for (int i = 0; i < members; ++i) {
            void *reply = nullptr;
            // The call stands before "&& replied" so that it is made for each member even after a
            // failure. The other way round, the first failure would end the reading of replies.
            replied = redisGetReply(context, &reply) == REDIS_OK && replied;
            freeReplyObject(reply);
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!replied)
            state.SkipWithError("raw Redis did not answer");
    }
    // The streams stay behind in Redis under this run's namespace; after 20 iterations each inbox
    // has had 20 entries.
    redisFree(context);
}
BENCHMARK(BM_RawGroupEntries)
    ->ArgName("members")
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// Seconds per member between the small and the large group: of the time
// taken, or of a counter.
std::optional<double> perMember(
    const bench::Results &results, const std::string &name, const char *counter = nullptr)
{
    // Reads either the run's time or, when counter is given, that counter, for one group size.
    const auto of = [&](int members) {
        const std::string run = name + "/members:" + std::to_string(members);
        return counter ? results.counter(run, counter) : results.seconds(run);
    };
    const std::optional<double> small = of(kSmall);
    const std::optional<double> large = of(kLarge);
    // A run can be absent, as when a filter chose only one size; there is then no figure, not a
    // wrong one.
    if (!small || !large)
        return std::nullopt;
    // The difference removes what a message costs whatever the group's size: 1 ms for 10 members
    // and 41 ms for 10,000 give 0.04 s over 9990, about 4 microseconds each.
    return (*large - *small) / (kLarge - kSmall);
}

const int g_figures = [] {
    // The goal is in seconds, as perMember() returns them: 2e-6 is 2 microseconds.
    bench::addTarget(
        80, "Group message: sender's CPU per member, at 10,000 members", bench::Unit::Microseconds,
        [](const bench::Results &r) { return perMember(r, "BM_GroupMessage", "cpu"); }, bench::Goal::AtMost,
        2e-6);
    bench::addQuantity(81, "  time to the outcome, per member", bench::Unit::Microseconds,
        [](const bench::Results &r) { return perMember(r, "BM_GroupMessage"); });
    bench::addQuantity(84, "  raw Redis pipeline of XADD, per member", bench::Unit::Microseconds,
        [](const bench::Results &r) { return perMember(r, "BM_RawGroupEntries"); });
    bench::addQuantity(82, "  vs raw Redis", bench::Unit::Ratio, [](const bench::Results &r) {
        return bench::ratio(perMember(r, "BM_GroupMessage"), perMember(r, "BM_RawGroupEntries"));
    });
    // Copied into the callbacks below, which are called after this initialiser has returned.
    const std::string large = "BM_GroupMessage/members:" + std::to_string(kLarge);
    bench::addTarget(
        85, "Group message to 10,000 members, until the last has it, ms", bench::Unit::Decimal,
        [large](const bench::Results &r) {
            // seconds() gives seconds and the figure is in milliseconds, so 0.045 becomes 45,
            // within the goal of 60. Without a result the figure stays empty.
            const std::optional<double> seconds = r.seconds(large);
            return seconds ? std::optional<double>(*seconds * 1e3) : std::nullopt;
        },
        bench::Goal::AtMost, 60);
    bench::addTarget(
        86, "  a text to a peer sent during it, ms to its outcome", bench::Unit::Decimal,
        [large](const bench::Results &r) { return r.counter(large, "aside_ms"); }, bench::Goal::AtMost, 10);
    return bench::addQuantity(
        83, "  a message to 10 members, ms", bench::Unit::Count, [](const bench::Results &r) {
            const std::optional<double> small
                = r.seconds("BM_GroupMessage/members:" + std::to_string(kSmall));
            return small ? std::optional<double>(*small * 1e3) : std::nullopt;
        });
}();

} // namespace
