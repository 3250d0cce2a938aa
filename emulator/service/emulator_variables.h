// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The emulator's settings from the environment: every variable that it
// reads is read here alone, so that one list names them all. Each part
// parses its own values and names those it ignores with warnIgnored().
#pragma once

#include <optional>
#include <string>

namespace timemu {

enum class EmulatorVariable {
    AllowEviction,
    DelayMs,
    Events,
    Faults,
    FileExpiry,
    FileLimit,
    Fixture,
    Journal,
    JournalLines,
    Latency,
    Lease,
    NameSpace,
    Password,
    Peers,
    Replicas,
    Secret,
    Service,
    WaitingExpiry,
};

// "QUORVEL_EMULATOR_..."
const char *variableName(EmulatorVariable variable);

// The variable's value; nothing when it is unset or empty.
std::optional<std::string> emulatorSetting(EmulatorVariable variable);

// QUORVEL_EMULATOR_ALLOW_EVICTION=1: a Redis that may evict keys is used
// all the same.
bool evictionAllowed();

// Names an item of the variable that does not parse, and what it expected.
void warnIgnored(EmulatorVariable variable, const std::string &item, const std::string &expected);

} // namespace timemu
