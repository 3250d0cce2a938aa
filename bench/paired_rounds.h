// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A ratio of two sides measured in alternating rounds. Each round times one
// batch of each side, back to back, and the side that goes first changes
// every round, so that whatever slows the machine down for a while weighs on
// both sides of the rounds it falls into. The figure is the median of the
// per-round ratios, shown with their quartiles as its spread.
#pragma once

#include "figures.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// One batch of a side; returns the seconds it took, so that a side may leave
// its own setting up and cleaning up out of the time.
using TimedBatch = std::function<double()>;

struct PairedRatio {
    double median = 0;
    double lowerQuartile = 0;
    double upperQuartile = 0;
};

// The seconds that step takes, for a side that times all it does.
template <typename Step>
double timed(Step step)
{
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

PairedRatio measurePaired(int rounds, const TimedBatch &measured, const TimedBatch &baseline);

// The median of what each round measured beside its time.
double medianOf(std::vector<double> values);

// Runs the rounds once per iteration of the benchmark and reports the ratio
// as its counters "ratio", "ratio_q1" and "ratio_q3".
void runPaired(benchmark::State &state, int rounds, const TimedBatch &measured, const TimedBatch &baseline);

// The figure of a benchmark that runPaired reports, with a target, and its
// spread below it.
int addPairedRatio(int order, const std::string &name, const std::string &benchmark, double target,
    Goal goal = Goal::AtMost);

} // namespace bench
