// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "shared_store/shared_lifetimes.h"

#include "service/emulator_variables.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace timemu {

namespace {

// Whole seconds from 1 to a year: longer would gain nothing and could
// overflow in milliseconds nowhere.
bool secondsFromEnvironment(EmulatorVariable variable, std::chrono::seconds *value)
{
    const std::optional<std::string> text = emulatorSetting(variable);
    if (!text)
        return false;
    long long seconds = 0;
    const char *end = text->data() + text->size();
    const auto [last, error] = std::from_chars(text->data(), end, seconds);
    if (error != std::errc() || last != end || seconds < 1 || seconds > 366LL * 24 * 3600) {
        warnIgnored(variable, *text, "seconds from 1 to a year");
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
    if (secondsFromEnvironment(EmulatorVariable::Lease, &lease))
        lifetimes.lease = lease;
    secondsFromEnvironment(EmulatorVariable::WaitingExpiry, &lifetimes.waiting);
    return lifetimes;
}

} // namespace timemu
