// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "figures.h"

#include <algorithm>
#include <cstdio>

namespace bench {

namespace {

// A function-local static is built on first use, so static initialisers in other source files can
// register figures whatever order they run in.
std::vector<Figure> &figures()
{
    static std::vector<Figure> all;
    return all;
}

// Takes a copy because it sorts. The list must not be empty: n / 2 - 1 would wrap around. 3, 1,
// 10, 2 sorts to 1, 2, 3, 10 and gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string format(Unit unit, double value)
{
    char text[64];
    switch (unit) {
    case Unit::Ratio:
        std::snprintf(text, sizeof text, "%.2fx", value);
        break;
    case Unit::MiB:
        std::snprintf(text, sizeof text, "%.2f MiB", value / (1024.0 * 1024.0));
        break;
    case Unit::PerSecond:
        if (value >= 1e6)
            std::snprintf(text, sizeof text, "%.2f M/s", value / 1e6);
        else
            std::snprintf(text, sizeof text, "%.1f k/s", value / 1e3);
        break;
    case Unit::Count:
        std::snprintf(text, sizeof text, "%.0f", value);
        break;
    case Unit::Microseconds:
        std::snprintf(text, sizeof text, "%.2f us", value * 1e6);
        break;
    case Unit::Decimal:
        std::snprintf(text, sizeof text, "%.2f", value);
        break;
    }
    return text;
}

std::string targetText(const Figure &figure)
{
    switch (figure.goal) {
    case Goal::None:
        return {};
    case Goal::AtMost:
        return "<= " + format(figure.unit, figure.target);
    case Goal::Below:
        return "< " + format(figure.unit, figure.target);
    case Goal::AtLeast:
        return ">= " + format(figure.unit, figure.target);
    }
    return {};
}

// Compares the unrounded value, so 1.004 against "at most 1" prints as 1.00x and still misses.
bool meets(const Figure &figure, double value)
{
    switch (figure.goal) {
    case Goal::None:
        return true;
    case Goal::AtMost:
        return value <= figure.target;
    case Goal::Below:
        return value < figure.target;
    case Goal::AtLeast:
        return value >= figure.target;
    }
    return false;
}

} // namespace

void Results::add(const benchmark::BenchmarkReporter::Run &run)
{
    // Aggregate rows are dropped because the medians are computed here, and zero iterations would
    // break the division below.
    if (run.run_type != benchmark::BenchmarkReporter::Run::RT_Iteration || run.error_occurred
        || run.iterations == 0)
        return;
    // Only the function name and arguments form the key, so "BM_X" with argument 64 becomes
    // "BM_X/64". Lookups must use exactly this spelling.
    std::string key = run.run_name.function_name;
    if (!run.run_name.args.empty())
        key += '/' + run.run_name.args;
    Measurement m;
    // The accumulated time covers the whole run: 2 s over 1000 iterations gives 0.002.
    m.seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
    for (const auto &[name, counter] : run.counters)
        m.counters[name] = counter.value;
    m_runs[key].push_back(std::move(m));
}

std::optional<Measurement> Results::get(const std::string &name) const
{
    auto it = m_runs.find(name);
    if (it == m_runs.end() || it->second.empty())
        return std::nullopt;
    Measurement out;
    std::vector<double> seconds;
    std::map<std::string, std::vector<double>> counters;
    // Time and counters get separate medians, so the result may combine values from different
    // repetitions. A counter absent from some repetitions is judged on the others.
    for (const Measurement &m : it->second) {
        seconds.push_back(m.seconds);
        for (const auto &[counter, value] : m.counters)
            counters[counter].push_back(value);
    }
    out.seconds = median(seconds);
    for (auto &[counter, values] : counters)
        out.counters[counter] = median(values);
    return out;
}

std::optional<double> Results::seconds(const std::string &name) const
{
    if (auto m = get(name))
        return m->seconds;
    return std::nullopt;
}

std::optional<double> Results::counter(const std::string &name, const std::string &counter) const
{
    if (auto m = get(name)) {
        auto it = m->counters.find(counter);
        if (it != m->counters.end())
            return it->second;
    }
    return std::nullopt;
}

std::optional<double> ratio(std::optional<double> a, std::optional<double> b)
{
    // A zero baseline counts as no value, which the table shows as not measured.
    if (!a || !b || *b == 0)
        return std::nullopt;
    return *a / *b;
}

int addQuantity(int order, std::string name, Unit unit, ValueFunction value)
{
    return addTarget(order, std::move(name), unit, std::move(value), Goal::None, 0);
}

int addTarget(int order, std::string name, Unit unit, ValueFunction value, Goal goal, double target,
    ApplicabilityFunction notApplicable)
{
    Figure figure;
    figure.order = order;
    figure.name = std::move(name);
    figure.unit = unit;
    figure.value = std::move(value);
    figure.goal = goal;
    figure.target = target;
    figure.notApplicable = std::move(notApplicable);
    figures().push_back(std::move(figure));
    return static_cast<int>(figures().size());
}

void printFigures(std::ostream &out, const Results &results)
{
    std::vector<Figure> sorted = figures();
    // Stable, so figures with equal order stay in the order they were registered.
    std::stable_sort(
        sorted.begin(), sorted.end(), [](const Figure &a, const Figure &b) { return a.order < b.order; });
    std::size_t width = 0;
    for (const Figure &figure : sorted)
        width = std::max(width, figure.name.size());

    out << "\nFigures (medians over the repetitions):\n";
    for (const Figure &figure : sorted) {
        const std::optional<double> value = figure.value(results);
        const std::string target = targetText(figure);
        std::string verdict;
        // A missing value comes before everything else, then a missing goal. notApplicable is
        // therefore called only for a measured figure that has a target.
        if (!value)
            verdict = "not measured (filtered out or failed)";
        else if (figure.goal == Goal::None)
            verdict = "";
        else if (const std::string why = figure.notApplicable ? figure.notApplicable() : ""; !why.empty())
            verdict = "n/a: " + why;
        else
            verdict = meets(figure, *value) ? "meets" : "misses";
        char line[512];
        std::snprintf(line, sizeof line, "  %-*s %14s   %-12s %s", static_cast<int>(width),
            figure.name.c_str(), value ? format(figure.unit, *value).c_str() : "-", target.c_str(),
            verdict.c_str());
        std::string text = line;
        // Padding leaves blanks at the end when the target or verdict is empty.
        text.erase(text.find_last_not_of(' ') + 1);
        out << text << '\n';
    }
    out.flush();
}

} // namespace bench
