// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The file count of a send: sendC2CFile on a 1 GiB file in the page cache,
// against reading the same file with a plain read() loop into a 1 MiB
// buffer, as `cat FILE > /dev/null` does; the same count with each counter
// that the processor runs; and the peak memory the send adds.
#include "bench_support.h"
#include "figures.h"
#include "file_character_count.h"
#include "file_sends.h"
#include "large_file.h"
#include "paired_rounds.h"
#include "regular_file.h"
#include <quorvel/quorvel.h>

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <chrono>
#include <string>

namespace {

using bench::kLargeFileSize;
using bench::LargeFile;
using bench::readAll;
using bench::readyFile;

// The baseline that g_pathFigures divides by: each counter's time is set against this run's, found
// by its name, so renaming it means changing the figures too.
void BM_FileCountReadLoop(benchmark::State &state)
{
    const LargeFile *file = readyFile(state);
    if (!file)
        return;
    // DoNotOptimize keeps the result in use, so the compiler cannot drop the read.
    for (auto _ : state)
        benchmark::DoNotOptimize(readAll(file->path()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kLargeFileSize));
    // Reported next to the ratios because they compare the work on cached data only as far as the
    // file really is in the page cache.
    state.counters["page_cache_share"] = file->residentShare();
}
BENCHMARK(BM_FileCountReadLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FileCountSend(benchmark::State &state)
{
    const LargeFile *file = readyFile(state);
    if (!file)
        return;
    // Made before the loop, so that setting it up is not part of the time of a send.
    bench::FileSends sends(*file);
    for (auto _ : state)
        sends.send();
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kLargeFileSize));
}
BENCHMARK(BM_FileCountSend)->Unit(benchmark::kMillisecond)->UseRealTime();

// The send and the read() loop in alternating rounds.
void BM_FileCountPaired(benchmark::State &state)
{
    const LargeFile *file = readyFile(state);
    if (!file)
        return;
    bench::FileSends sends(*file);
    bench::runPaired(
        state, 9, [&sends] { return bench::timed([&sends] { sends.send(); }); },
        [file] { return bench::timed([file] { benchmark::DoNotOptimize(readAll(file->path())); }); });
}
// One iteration, as the nine rounds are made inside runPaired().
BENCHMARK(BM_FileCountPaired)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The library's read loop with one counter, whether or not it is the one
// that sends use.
void BM_FileCountPath(benchmark::State &state, quorvel::NonSpaceCount count)
{
    const LargeFile *file = readyFile(state);
    if (!file)
        return;
    const QByteArray path = QByteArray::fromStdString(file->path());
    // The file is opened in each iteration, so the time of a count includes opening it.
    for (auto _ : state) {
        const quorvel::RegularFile opened(path);
        benchmark::DoNotOptimize(quorvel::fileCharacterCount(opened, count));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kLargeFileSize));
}

// Which counters can run is known only on the machine, so their benchmarks are registered by this
// initialiser, before main(), instead of by the BENCHMARK macro. The int itself only gives the
// initialiser a reason to run.
const int g_pathFigures = [] {
    // The counters' figures take 12, 13 and on; g_figures holds 10, 11 and 19, so up to seven
    // counters fit between.
    int order = 12;
    for (const quorvel::NonSpaceCounter &counter : quorvel::runnableNonSpaceCounters()) {
        const std::string name = std::string("BM_FileCountPath/") + counter.name;
        benchmark::RegisterBenchmark(name.c_str(), BM_FileCountPath, counter.count)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        // The callback runs long after this loop has ended, so it holds its own copy of name. A
        // ratio of 1.5 means that the counter took half as long again as the read() loop.
        bench::addQuantity(order++, std::string("  the count with ") + counter.name + " vs read() loop",
            bench::Unit::Ratio, [name](const bench::Results &r) {
                return bench::ratio(r.seconds(name), r.seconds("BM_FileCountReadLoop"));
            });
    }
    return order;
}();

void BM_FileCountPeakMemory(benchmark::State &state)
{
    const LargeFile *file = readyFile(state);
    if (!file)
        return;
    // Made before the first reading, so its own memory counts as there already and not as added by
    // the send.
    bench::FileSends sends(*file);
    long long added = 0;
    for (auto _ : state) {
        // VmHWM is the highest resident size so far; without the reset it would still hold the
        // peak of an earlier send or benchmark. The loop has to be left by hand, as
        // SkipWithError() does not end it.
        if (!bench::resetPeakMemory()) {
            state.SkipWithError("cannot reset the peak of resident memory (/proc/self/clear_refs)");
            break;
        }
        const long long before = bench::statusBytes("VmRSS");
        sends.send();
        // The worst of the three iterations is kept: 40 MiB resident before and a peak of 46 MiB
        // add 6 MiB.
        added = std::max(added, bench::statusBytes("VmHWM") - before);
    }
    state.counters["peak_added_bytes"] = static_cast<double>(added);
}
BENCHMARK(BM_FileCountPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

const int g_figures = [] {
    bench::addPairedRatio(
        10, "File count: sendC2CFile vs read() loop, 1 GiB in the page cache", "BM_FileCountPaired", 1.2);
    bench::addQuantity(11, "  share of the file in the page cache", bench::Unit::Ratio,
        [](const bench::Results &r) { return r.counter("BM_FileCountReadLoop", "page_cache_share"); });
    // The goal is in bytes, as the counter is, though shown in MiB: 8 MiB is 8388608, far below
    // the file's 1 GiB, so a send that held the whole file in memory would miss it.
    return bench::addTarget(
        19, "File count: peak memory that sendC2CFile adds, 1 GiB", bench::Unit::MiB,
        [](const bench::Results &r) { return r.counter("BM_FileCountPeakMemory", "peak_added_bytes"); },
        bench::Goal::Below, 8.0 * 1024 * 1024);
}();

} // namespace
