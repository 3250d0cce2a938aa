// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Member lists of 1,000 and 10,000 members through the member-list
// success function, reported to a directly connected receiver. The time is
// that of the success function alone, its SDK reads included: the emulator
// makes and destroys the member handles around it, outside the time taken.
// The figure sets one list of 100,000 against 100 lists of 1,000, the same
// members in all, in alternating rounds.
#include "bench_support.h"
#include "figures.h"
#include "member_list.h"
#include "paired_rounds.h"
#include "request_kinds.h"
#include "result_reporting.h"
#include <quorvel/quorvel.h>

#include <benchmark/benchmark.h>

#include <QJsonObject>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

// Carries the time from the callback to the benchmark loop. It holds one value, so each request
// has to be completed and read before the next is made.
double g_successSeconds = 0;

// Stands in for the library's success function in the record and reads the clock just before and
// after calling it.
void timedMemberList(TIMGroupMemberHandle *members, uint32_t count, void *userData)
{
    const auto start = std::chrono::steady_clock::now();
    quorvel::onMemberList(members, count, userData);
    g_successSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const MemberListCallbacks kTimedRecord {
    &timedMemberList, &quorvel::genericError<quorvel::kKindMemberList>, nullptr};

timemu::Outcome listOf(std::size_t members)
{
    timemu::Outcome outcome;
    outcome.members.reserve(members);
    for (std::size_t i = 0; i < members; ++i) {
        char id[32];
        std::snprintf(id, sizeof id, "member-%06zu", i);
        outcome.members.emplace_back(id);
    }
    return outcome;
}

// The time of the success function for one list.
double timedList(const timemu::Outcome &outcome)
{
    TIMGetGroupMembers("group", &kTimedRecord);
    timemu::completeNext(outcome);
    return g_successSeconds;
}

void BM_MemberList(benchmark::State &state)
{
    const auto members = static_cast<std::size_t>(state.range(0));
    bench::prepareEmulator();
    const timemu::Outcome outcome = listOf(members);
    int64_t lists = 0;
    QObject receiver;
    QObject::connect(
        Quorvel::getInstance(), &Quorvel::sigResult, &receiver, [&lists](const QJsonObject &) { ++lists; },
        Qt::DirectConnection);

    for (auto _ : state)
        state.SetIterationTime(timedList(outcome));
    if (lists != state.iterations())
        state.SkipWithError("a member list was not reported");
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(members));
}
BENCHMARK(BM_MemberList)
    ->ArgName("members")
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

constexpr std::size_t kLargeList = 100000;
constexpr std::size_t kSmallList = 1000;
constexpr int kRounds = 20;

void BM_MemberListPaired(benchmark::State &state)
{
    bench::prepareEmulator();
    const timemu::Outcome large = listOf(kLargeList);
    const timemu::Outcome small = listOf(kSmallList);
    bench::runPaired(
        state, kRounds, [&large] { return timedList(large); },
        [&small] {
            double seconds = 0;
            for (std::size_t i = 0; i < kLargeList / kSmallList; ++i)
                seconds += timedList(small);
            return seconds;
        });
}
BENCHMARK(BM_MemberListPaired)->Iterations(1)->Unit(benchmark::kMillisecond);

// Seconds per member.
std::optional<double> perMember(const bench::Results &results, int members)
{
    // A rate of 2,000,000 members/s gives 0.5 us per member. With no such result, as when a filter
    // left the run out, there is no value.
    if (auto rate = results.counter("BM_MemberList/members:" + std::to_string(members), "items_per_second"))
        return 1 / *rate;
    return std::nullopt;
}

const int g_figures = [] {
    bench::addPairedRatio(40, "Member lists: cost per member, 100,000 vs 1,000", "BM_MemberListPaired", 1.3);
    bench::addQuantity(41, "  10,000 vs 1,000", bench::Unit::Ratio,
        [](const bench::Results &r) { return bench::ratio(perMember(r, 10000), perMember(r, 1000)); });
    return bench::addQuantity(42, "  members/s at 1,000", bench::Unit::PerSecond,
        [](const bench::Results &r) { return r.counter("BM_MemberList/members:1000", "items_per_second"); });
}();

} // namespace
