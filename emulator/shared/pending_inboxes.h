// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The inboxes that group messages, written apart from the other requests,
// have yet to reach: a message from the same sender to one of them waits
// until its group message is there, so that a receiver gets one sender's
// messages in the order they were sent.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace timemu {

class PendingInboxes
{
public:
    void add(std::string_view inbox)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_inboxes.emplace(inbox);
    }
    // One group message has reached the inbox, or will not.
    void remove(std::string_view inbox)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto found = m_inboxes.find(inbox);
            if (found == m_inboxes.end())
                return;
            m_inboxes.erase(found);
        }
        m_changed.notify_all();
    }
    // Waits until no group message waits for the inbox; false when one
    // still does by deadline.
    bool waitUntilReached(std::string_view inbox, std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_until(lock, deadline, [&] { return m_inboxes.find(inbox) == m_inboxes.end(); });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::multiset<std::string, std::less<>> m_inboxes;
};

} // namespace timemu
