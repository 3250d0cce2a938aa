// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// How often a cluster's slot map is asked for again: at most once an
// interval, whatever asks for it (a redirection, a node that did not
// answer, a cluster that is down), so that a dead node under a fan-out of
// thousands costs a few CLUSTER SLOTS rather than one each.
#pragma once

#include <chrono>

namespace timemu {

class RefreshLimit
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kInterval {100};

    // Whether a refresh may go at now; if so, it counts as gone.
    bool take(Clock::time_point now)
    {
        if (m_taken && now - m_last < kInterval)
            return false;
        m_taken = true;
        m_last = now;
        return true;
    }

private:
    bool m_taken = false;
    Clock::time_point m_last {};
};

} // namespace timemu
