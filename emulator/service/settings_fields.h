// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The fields of the settings for every process, as the shared service's
// settings hash holds them: the processes read them, the command writes them
// and the console's page shows them, all by these names.
#pragma once

#include <array>
#include <string>

namespace timemu::settings {

// "delay": milliseconds.
inline constexpr char kDelay[] = "delay";
// "latency:OPERATION": milliseconds.
inline constexpr char kLatency[] = "latency";
// "fault:OPERATION": the parts of kFaultParts, joined by kSeparator.
inline constexpr char kFault[] = "fault";
inline constexpr char kSeparator = ':';
// A fault's value: SHARE:CODE[:DESCRIPTION]; the description may hold the separator.
inline constexpr std::array<const char *, 3> kFaultParts {"share", "code", "description"};

// The field of an operation's latency or fault: "latency:SendMsg".
inline std::string operationField(const char *kind, const std::string &operation)
{
    return kind + std::string(1, kSeparator) + operation;
}

} // namespace timemu::settings
