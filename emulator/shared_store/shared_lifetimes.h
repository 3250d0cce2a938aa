// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// How long the shared service keeps what a session leaves: the session's
// lease, which its process renews, so that a process that dies leaves
// nothing for ever, and the expiry of messages that wait for a user who is
// away.
#pragma once

#include <chrono>

namespace timemu {

struct SharedLifetimes {
    static constexpr std::chrono::seconds kDefaultLease {20};
    static constexpr std::chrono::seconds kDefaultWaiting {7 * 24 * 3600};

    std::chrono::milliseconds lease = kDefaultLease;
    std::chrono::seconds waiting = kDefaultWaiting;

    // How often a live session renews its lease: a few times within it, so
    // that a slow round trip does not let it lapse.
    std::chrono::milliseconds renewal() const { return lease / 4; }

    // The defaults, changed by QUORVEL_EMULATOR_LEASE and
    // QUORVEL_EMULATOR_WAITING_EXPIRY (seconds); a value that does not parse
    // is named on standard error and left out.
    static SharedLifetimes fromEnvironment();
};

} // namespace timemu
