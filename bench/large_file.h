// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The 1 GiB file that the file benchmarks send, and the memory figures of
// this process that they read.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

namespace bench {

constexpr std::size_t kLargeFileSize = std::size_t(1) << 30;

// Made once in a temporary folder. Its name and the folder are removed as
// soon as it is written, so nothing is left behind by a run that is
// interrupted; it is reached through its descriptor's /proc path and its
// storage goes when the process ends.
class LargeFile
{
public:
    static LargeFile &instance();

    bool ok() const { return m_descriptor >= 0; }
    const std::string &error() const { return m_error; }
    const std::string &path() const { return m_path; }
    // The share of the file's pages in the page cache, from 0 to 1.
    double residentShare() const;

private:
    LargeFile();

    int m_descriptor = -1;
    std::string m_path;
    std::string m_error;
};

// Reads the whole file as `cat FILE > /dev/null` does, with read() into a
// page-aligned 1 MiB buffer made once; returns the bytes read.
std::size_t readAll(const std::string &path);

// The file ready in the page cache, or the benchmark skipped with the reason.
const LargeFile *readyFile(benchmark::State &state);

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"), or -1.
long long statusBytes(const char *field);

// Sets the resident memory's high-water mark back to the current size. Free
// heap memory goes back to the system first, so that what a step takes
// shows however often it ran before.
bool resetPeakMemory();

} // namespace bench
