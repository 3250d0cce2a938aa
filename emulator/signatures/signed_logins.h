// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The rule for log-ins while QUORVEL_EMULATOR_SECRET is set, applied in this
// process before any service sees the log-in, so that no signature leaves it.
#pragma once

#include "service/service_calls.h"
#include "signatures/signature.h"
#include <tim_emulator.h>

namespace timemu {

class SignedLogins
{
public:
    // Reads the secret again from the environment.
    void reset() { m_secret = secretFromEnvironment(); }

    struct Verdict {
        std::optional<Outcome> failure; // the log-in fails with it
        std::optional<WallClock::time_point> expiry; // the session ends then
    };
    // Nothing to say without a secret, or for an empty identifier or
    // signature, which the service refuses by its own rule.
    Verdict check(const LoginCall &call) const;

private:
    std::optional<std::string> m_secret = secretFromEnvironment();
};

} // namespace timemu
