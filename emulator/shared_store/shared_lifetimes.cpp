// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "shared_store/shared_lifetimes.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace timemu {

namespace {

// Whole seconds from 1 to a year: longer would gain nothing and could
// overflow in milliseconds nowhere.
bool secondsFromEnvironment(const char *variable, std::chrono::seconds *value)
{
    const char *text = std::getenv(variable);
    if (!text || !*text)
        return false;
    long long seconds = 0;
    const char *end = text + std::strlen(text);
    const auto [last, error] = std::from_chars(text, end, seconds);
    if (error != std::errc() || last != end || seconds < 1 || seconds > 366LL * 24 * 3600) {
        std::fprintf(stderr, "libtim emulator: ignoring \"%s\" in %s: expected seconds from 1 to a year\n",
            text, variable);
        return false;
    }
    *value = std::chrono::seconds(seconds);
    return true;
}

} // namespace

SharedLifetimes SharedLifetimes::fromEnvironment()
{
    SharedLifetimes lifetimes;
    std::chrono::seconds lease {};
    if (secondsFromEnvironment("QUORVEL_EMULATOR_LEASE", &lease))
        lifetimes.lease = lease;
    secondsFromEnvironment("QUORVEL_EMULATOR_WAITING_EXPIRY", &lifetimes.waiting);
    return lifetimes;
}

} // namespace timemu
