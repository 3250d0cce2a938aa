// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Helpers shared by the benchmarks.
#pragma once

#include <tim_emulator.h>

class RedisServer;

namespace bench {

// The emulator as the benchmarks want it: a fresh state, requests kept until
// completed, no in-memory journal (it grows by a line per SDK call), and the
// facade's observers registered.
void prepareEmulator();

// One redis-server for every benchmark of the run, started at the first call
// and stopped at exit; null when it cannot start.
RedisServer *redis();

} // namespace bench
