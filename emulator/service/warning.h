// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The emulator's notices for whoever runs the host: one line each on
// standard error, after "libtim emulator: ".
#pragma once

#include <string>

namespace timemu {

void warn(const std::string &text);

} // namespace timemu
