// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "service/emulator_variables.h"

#include "service/warning.h"

#include <cstdlib>

namespace timemu {

// Ties each EmulatorVariable to its name in the environment and reads its value as text. The
// switch is the one place here that spells the names: emulatorSetting() looks them up through it,
// and warnIgnored() uses it for its message. Nothing is cached, so each call sees the environment
// as it is then.
const char *variableName(EmulatorVariable variable)
{
    // There is no default case, so that compilers that check enum switches can report an
    // enumerator added without a name.
    switch (variable) {
    case EmulatorVariable::AllowEviction:
        return "QUORVEL_EMULATOR_ALLOW_EVICTION";
    case EmulatorVariable::DelayMs:
        return "QUORVEL_EMULATOR_DELAY_MS";
    case EmulatorVariable::Events:
        return "QUORVEL_EMULATOR_EVENTS";
    case EmulatorVariable::Faults:
        return "QUORVEL_EMULATOR_FAULTS";
    case EmulatorVariable::FileExpiry:
        return "QUORVEL_EMULATOR_FILE_EXPIRY";
    case EmulatorVariable::FileLimit:
        return "QUORVEL_EMULATOR_FILE_LIMIT";
    case EmulatorVariable::Fixture:
        return "QUORVEL_EMULATOR_FIXTURE";
    case EmulatorVariable::Journal:
        return "QUORVEL_EMULATOR_JOURNAL";
    case EmulatorVariable::JournalLines:
        return "QUORVEL_EMULATOR_JOURNAL_LINES";
    case EmulatorVariable::Latency:
        return "QUORVEL_EMULATOR_LATENCY";
    case EmulatorVariable::Lease:
        return "QUORVEL_EMULATOR_LEASE";
    case EmulatorVariable::NameSpace:
        return "QUORVEL_EMULATOR_NAMESPACE";
    case EmulatorVariable::Password:
        return "QUORVEL_EMULATOR_PASSWORD";
    case EmulatorVariable::Peers:
        return "QUORVEL_EMULATOR_PEERS";
    case EmulatorVariable::Replicas:
        return "QUORVEL_EMULATOR_REPLICAS";
    case EmulatorVariable::Secret:
        return "QUORVEL_EMULATOR_SECRET";
    case EmulatorVariable::Service:
        return "QUORVEL_EMULATOR_SERVICE";
    case EmulatorVariable::WaitingExpiry:
        return "QUORVEL_EMULATOR_WAITING_EXPIRY";
    }
    return "";
}

std::optional<std::string> emulatorSetting(EmulatorVariable variable)
{
    const char *value = std::getenv(variableName(variable));
    if (!value || !*value)
        return std::nullopt;
    // Copied because later changes to the environment may invalidate the pointer from getenv().
    return std::string(value);
}

bool evictionAllowed()
{
    // An unset variable compares unequal, and so does any text other than exactly 1, such as
    // "true" or "01".
    return emulatorSetting(EmulatorVariable::AllowEviction) == "1";
}

void warnIgnored(EmulatorVariable variable, const std::string &item, const std::string &expected)
{
    // For DelayMs, item abc and expected "a number" it reads: ignoring "abc" in
    // QUORVEL_EMULATOR_DELAY_MS: expected a number.
    warn("ignoring \"" + item + "\" in " + variableName(variable) + ": expected " + expected);
}

} // namespace timemu
