// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The wall clock of a test program, stepped at will: a program linked with
// quorvel_test_wall_clock reads CLOCK_REALTIME (clock_gettime, gettimeofday,
// time; hence std::chrono::system_clock and QDateTime too) this much ahead
// of the machine's, while the steady clock goes on untouched, as when NTP or
// an administrator steps the clock.
#pragma once

#include <chrono>

extern "C" {
// Sets how far the wall clock is ahead (negative: behind).
void quorvel_test_set_wall_clock_offset(long long milliseconds);
}

// A step for the object's lifetime; the clock is right again after it.
class WallClockStep
{
public:
    explicit WallClockStep(std::chrono::milliseconds offset)
    {
        quorvel_test_set_wall_clock_offset(offset.count());
    }
    ~WallClockStep() { quorvel_test_set_wall_clock_offset(0); }
    WallClockStep(const WallClockStep &) = delete;
    WallClockStep &operator=(const WallClockStep &) = delete;
};
