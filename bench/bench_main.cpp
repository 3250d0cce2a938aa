// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Runs the benchmarks with Google Benchmark's flags, then prints the figures
// beside their targets.
//
// The library writes a line per received message to standard output; that
// goes to /dev/null for the whole run, as the incoming benchmark wants, and
// the reports go to the standard output that the program was started with.
#include "figures.h"
#include "logging.h"

#include <benchmark/benchmark.h>
#include <ext/stdio_filebuf.h>

#include <QLoggingCategory>
#include <QtGlobal>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace {

class CollectingReporter : public benchmark::ConsoleReporter
{
public:
    using ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            results.add(run);
    }

    bench::Results results;
};

const int g_coresFigure = bench::addQuantity(50, "Cores online", bench::Unit::Count,
    [](const bench::Results &) -> std::optional<double> { return std::thread::hardware_concurrency(); });

} // namespace

int main(int argc, char **argv)
{
    // Only the rule below decides what the library logs: its debug category is off.
    qunsetenv("QT_LOGGING_RULES");
    qunsetenv("QT_LOGGING_CONF");
    QLoggingCategory::setFilterRules(QStringLiteral("quorvel.debug=false"));

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    std::fflush(stdout);
    std::cout.flush();
    const int reportFd = dup(STDOUT_FILENO);
    const int nullFd = open("/dev/null", O_WRONLY);
    if (reportFd < 0 || nullFd < 0 || dup2(nullFd, STDOUT_FILENO) < 0) {
        std::perror("quorvel_bench: redirecting standard output");
        return 1;
    }
    close(nullFd);
    __gnu_cxx::stdio_filebuf<char> reportBuffer(reportFd, std::ios::out);
    std::ostream report(&reportBuffer);

    report << "Build type: " << QUORVEL_BENCH_BUILD_TYPE << '\n';
    if (std::getenv("QUORVEL_EMULATOR_JOURNAL"))
        report << "Warning: QUORVEL_EMULATOR_JOURNAL is set; the emulator writes every call to it and "
                  "the figures include that\n";
    if (lcQuorvel().isDebugEnabled()) {
        report << "The library's debug category is on; the benchmarks need it off\n";
        return 1;
    }

    CollectingReporter reporter(isatty(reportFd) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                 : benchmark::ConsoleReporter::OO_Tabular);
    reporter.SetOutputStream(&report);
    reporter.SetErrorStream(&report);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::printFigures(report, reporter.results);
    benchmark::Shutdown();
    return 0;
}
