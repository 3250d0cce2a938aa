// Member lists of 1,000, 10,000 and 100,000 members through the member-list
// success function, reported to a directly connected receiver. The time is
// that of the success function alone, its SDK reads included: the emulator
// makes and destroys the member handles around it, outside the time taken.
#include "bench_support.h"
#include "figures.h"
#include "member_list.h"
#include "request_kinds.h"
#include "result_reporting.h"
#include <quorvel/quorvel.h>

#include <benchmark/benchmark.h>

#include <QJsonObject>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

double g_successSeconds = 0;

void timedMemberList(TIMGroupMemberHandle *members, uint32_t count, void *userData)
{
    const auto start = std::chrono::steady_clock::now();
    quorvel::onMemberList(members, count, userData);
    g_successSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const MemberListCallbacks kTimedRecord {
    &timedMemberList, &quorvel::genericError<quorvel::kKindMemberList>, nullptr};

void BM_MemberList(benchmark::State &state)
{
    const auto members = static_cast<std::size_t>(state.range(0));
    bench::prepareEmulator();
    timemu::Outcome outcome;
    outcome.members.reserve(members);
    for (std::size_t i = 0; i < members; ++i) {
        char id[32];
        std::snprintf(id, sizeof id, "member-%06zu", i);
        outcome.members.emplace_back(id);
    }
    int64_t lists = 0;
    QObject receiver;
    QObject::connect(
        Quorvel::getInstance(), &Quorvel::sigResult, &receiver, [&lists](const QJsonObject &) { ++lists; },
        Qt::DirectConnection);

    for (auto _ : state) {
        TIMGetGroupMembers("group", &kTimedRecord);
        timemu::completeNext(outcome);
        state.SetIterationTime(g_successSeconds);
    }
    if (lists != state.iterations())
        state.SkipWithError("a member list was not reported");
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(members));
}
BENCHMARK(BM_MemberList)
    ->ArgName("members")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Seconds per member.
std::optional<double> perMember(const bench::Results &results, int members)
{
    if (auto rate = results.counter("BM_MemberList/members:" + std::to_string(members), "items_per_second"))
        return 1 / *rate;
    return std::nullopt;
}

const int g_figures = [] {
    bench::addTarget(
        40, "Member lists: cost per member, 100,000 vs 1,000", bench::Unit::Ratio,
        [](const bench::Results &r) { return bench::ratio(perMember(r, 100000), perMember(r, 1000)); },
        bench::Goal::AtMost, 1.3);
    bench::addQuantity(41, "  10,000 vs 1,000", bench::Unit::Ratio,
        [](const bench::Results &r) { return bench::ratio(perMember(r, 10000), perMember(r, 1000)); });
    return bench::addQuantity(42, "  members/s at 1,000", bench::Unit::PerSecond,
        [](const bench::Results &r) { return r.counter("BM_MemberList/members:1000", "items_per_second"); });
}();

} // namespace
