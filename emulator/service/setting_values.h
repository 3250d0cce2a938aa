// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The values of the service's settings as text: in environment variables, in
// the shared service's settings hash and in fixtures.
#pragma once

#include <tim_emulator.h>

#include <chrono>
#include <string>
#include <vector>

namespace timemu {

// text's parts between separators, at most maxParts: the last one keeps
// the separators after it.
std::vector<std::string> splitFields(const std::string &text, char separator, std::size_t maxParts);

// Milliseconds from 0 to kMaxDelay.
bool parseMilliseconds(const std::string &text, std::chrono::milliseconds *value);

// SHARE:CODE[:DESCRIPTION], the fault's operation apart; the share is not
// checked against its range.
bool parseFault(const std::string &text, Fault *fault);

} // namespace timemu
