// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Helpers shared by the benchmarks.
#pragma once

#include <tim_emulator.h>

namespace bench {

// The emulator as the benchmarks want it: a fresh state, requests kept until
// completed, no in-memory journal (it grows by a line per SDK call), and the
// facade's observers registered.
void prepareEmulator();

} // namespace bench
