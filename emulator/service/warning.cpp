// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "service/warning.h"

#include <cstdio>

namespace timemu {

void warn(const std::string &text)
{
    // One call for the whole line: standard error is unbuffered.
    const std::string line = "libtim emulator: " + text + '\n';
    std::fputs(line.c_str(), stderr);
}

} // namespace timemu
