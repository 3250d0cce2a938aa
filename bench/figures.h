// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The figures that the benchmarks show: each is computed from the runs of
// this process (a ratio against a baseline measured in the same run, or a
// plain quantity) and printed beside its target with "meets" or "misses".
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace bench {

// One benchmark, as the median of its repetitions.
struct Measurement {
    double seconds = 0; // per iteration; the manual time where a benchmark keeps its own
    std::map<std::string, double> counters; // as reported: rates already divided by the time
};

class Results
{
public:
    void add(const benchmark::BenchmarkReporter::Run &run);

    // Keyed by the benchmark's name and arguments, e.g. "BM_Outcomes/threads:8".
    std::optional<Measurement> get(const std::string &name) const;
    std::optional<double> seconds(const std::string &name) const;
    std::optional<double> counter(const std::string &name, const std::string &counter) const;

private:
    std::map<std::string, std::vector<Measurement>> m_runs;
};

enum class Unit { Ratio, MiB, PerSecond, Count, Microseconds, Decimal };
enum class Goal { None, AtMost, Below, AtLeast };

using ValueFunction = std::function<std::optional<double>(const Results &)>;
// Why a target does not apply on this machine; empty when it does.
using ApplicabilityFunction = std::function<std::string()>;

struct Figure {
    int order = 0; // place in the printed table
    std::string name;
    Unit unit = Unit::Ratio;
    ValueFunction value;
    Goal goal = Goal::None;
    double target = 0;
    ApplicabilityFunction notApplicable;
};

// Register a figure, at static initialisation as BENCHMARK does: a quantity
// shown as it is, or a figure with its target.
int addQuantity(int order, std::string name, Unit unit, ValueFunction value);
int addTarget(int order, std::string name, Unit unit, ValueFunction value, Goal goal, double target,
    ApplicabilityFunction notApplicable = {});
void printFigures(std::ostream &out, const Results &results);

// a / b when both are there.
std::optional<double> ratio(std::optional<double> a, std::optional<double> b);

} // namespace bench
