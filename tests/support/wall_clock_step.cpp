// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "wall_clock_step.h"

#include <dlfcn.h>
#include <sys/time.h>

#include <atomic>
#include <ctime>

namespace {

// Replaces clock_gettime, gettimeofday and time with definitions in the program itself, so that
// calls to these names land here before libc. Both gettimeofday and time read through this
// clock_gettime, which asks the real one and then adds the offset held here, so a step is applied
// once and all three agree.
std::atomic<long long> g_offsetMs {0};

using ClockGettime = int (*)(clockid_t, timespec *);

int realClockGettime(clockid_t clock, timespec *time)
{
    static std::atomic<ClockGettime> real {nullptr};
    ClockGettime function = real.load();
    if (!function) {
        // RTLD_NEXT looks past this object to the next definition; calling clock_gettime by name
        // would re-enter the replacement and recurse without end. Threads racing here merely store
        // the same address twice.
        function = reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "clock_gettime"));
        real.store(function);
    }
    return function(clock, time);
}

bool isWallClock(clockid_t clock)
{
    return clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE;
}

void shift(timespec *time)
{
    const long long offset = g_offsetMs.load(std::memory_order_relaxed);
    long long nanoseconds = time->tv_nsec + (offset % 1000) * 1000000;
    time_t seconds = time->tv_sec + static_cast<time_t>(offset / 1000);
    // The remainder has the offset's sign and stays under one second, so one carry is enough. With
    // -1500 ms, 10 s 200000000 ns becomes 9 s -300000000 ns, then 8 s 700000000 ns.
    if (nanoseconds < 0) {
        nanoseconds += 1000000000;
        --seconds;
    } else if (nanoseconds >= 1000000000) {
        nanoseconds -= 1000000000;
        ++seconds;
    }
    time->tv_sec = seconds;
    time->tv_nsec = static_cast<long>(nanoseconds);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void quorvel_test_set_wall_clock_offset(long long milliseconds)
{
    g_offsetMs.store(milliseconds);
}

__attribute__((visibility("default"))) int clock_gettime(clockid_t clock, timespec *time) noexcept
{
    const int result = realClockGettime(clock, time);
    if (result == 0 && isWallClock(clock))
        shift(time);
    return result;
}

__attribute__((visibility("default"))) int gettimeofday(timeval *time, void *) noexcept
{
    timespec now {};
    const int result = clock_gettime(CLOCK_REALTIME, &now);
    if (result == 0) {
        time->tv_sec = now.tv_sec;
        time->tv_usec = static_cast<suseconds_t>(now.tv_nsec / 1000);
    }
    return result;
}

__attribute__((visibility("default"))) time_t time(time_t *out) noexcept
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    if (out)
        *out = now.tv_sec;
    return now.tv_sec;
}
}
