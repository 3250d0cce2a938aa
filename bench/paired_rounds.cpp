// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "paired_rounds.h"

#include <algorithm>
#include <vector>

namespace bench {

namespace {

// The value at a share of the way through sorted values, between neighbours.
double quantile(const std::vector<double> &sorted, double share)
{
    // Needs at least one value, as size() - 1 would wrap around on none; both callers check first.
    // With four values and a share of 0.25, place is 0.75, so the result lies three quarters of
    // the way from the first value to the second.
    const double place = share * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(place);
    // Held to the last index for a share of 1 or a single value, where there is no neighbour
    // above.
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (sorted[above] - sorted[below]) * (place - static_cast<double>(below));
}

} // namespace

PairedRatio measurePaired(int rounds, const TimedBatch &measured, const TimedBatch &baseline)
{
    std::vector<double> ratios;
    ratios.reserve(static_cast<std::size_t>(rounds));
    for (int round = 0; round < rounds; ++round) {
        double measuredSeconds, baselineSeconds;
        // Even rounds time the measured side first: of five rounds, it leads in three and the
        // baseline in two.
        if (round % 2 == 0) {
            measuredSeconds = measured();
            baselineSeconds = baseline();
        } else {
            baselineSeconds = baseline();
            measuredSeconds = measured();
        }
        // A round whose baseline took no measurable time has no ratio and is dropped, so there may
        // be fewer ratios than rounds.
        if (baselineSeconds > 0)
            ratios.push_back(measuredSeconds / baselineSeconds);
    }
    // All zeros when no round counted, which runPaired recognises by the median.
    if (ratios.empty())
        return {};
    std::sort(ratios.begin(), ratios.end());
    return {quantile(ratios, 0.5), quantile(ratios, 0.25), quantile(ratios, 0.75)};
}

double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return quantile(values, 0.5);
}

void runPaired(benchmark::State &state, int rounds, const TimedBatch &measured, const TimedBatch &baseline)
{
    PairedRatio ratio;
    // Each iteration replaces the ratio, so the counters hold that of the last one.
    for (auto _ : state)
        ratio = measurePaired(rounds, measured, baseline);
    if (ratio.median <= 0) {
        state.SkipWithError("no round timed its baseline");
        return;
    }
    state.counters["ratio"] = ratio.median;
    state.counters["ratio_q1"] = ratio.lowerQuartile;
    state.counters["ratio_q3"] = ratio.upperQuartile;
}

int addPairedRatio(int order, const std::string &name, const std::string &benchmark, double target, Goal goal)
{
    // The name is captured by copy, because the function is kept with the figure and called after
    // this one has returned.
    addTarget(
        order, name, Unit::Ratio, [benchmark](const Results &r) { return r.counter(benchmark, "ratio"); },
        goal, target);
    // The quartiles share the figure's order but are plain quantities, so only the median is held
    // to the target.
    addQuantity(order, "  per-round ratios, lower quartile", Unit::Ratio,
        [benchmark](const Results &r) { return r.counter(benchmark, "ratio_q1"); });
    return addQuantity(order, "  per-round ratios, upper quartile", Unit::Ratio,
        [benchmark](const Results &r) { return r.counter(benchmark, "ratio_q3"); });
}

} // namespace bench
