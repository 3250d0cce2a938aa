// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Whether something happens often: at least a given number of times in the
// current second or in the second before it. A Redis client that is busy by
// this measure waits a moment before its next round trip, so that one round
// trip carries more; an idle one goes at once.
#pragma once

#include <chrono>

namespace timemu {

class BusyRate
{
public:
    explicit BusyRate(int perSecond)
        : m_perSecond(perSecond)
    { }

    void count()
    {
        roll();
        ++m_count;
    }

    bool busy()
    {
        roll();
        return m_busyBefore || m_count >= m_perSecond;
    }

private:
    void roll()
    {
        const auto now = std::chrono::steady_clock::now();
        const auto elapsed = now - m_secondStart;
        if (elapsed < std::chrono::seconds(1))
            return;
        // A second long past says nothing of now.
        m_busyBefore = m_count >= m_perSecond && elapsed < std::chrono::seconds(2);
        m_secondStart = now;
        m_count = 0;
    }

    const int m_perSecond;
    std::chrono::steady_clock::time_point m_secondStart {};
    int m_count = 0;
    bool m_busyBefore = false;
};

} // namespace timemu
