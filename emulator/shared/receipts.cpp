// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "shared/receipts.h"

#include <utility>

namespace timemu {

namespace {

// XDEL of the receipts from the inbox at key.
RedisArguments acknowledgement(const std::string &key, const std::vector<std::string> &receipts)
{
    RedisArguments command {"XDEL", key};
    command.insert(command.end(), receipts.begin(), receipts.end());
    return command;
}

} // namespace

// The count goes up before the token exists, and the lock is gone by then, since the token's
// deleter takes the same mutex.
std::shared_ptr<const void> Receipts::handOut()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_out;
    }
    // The token points at this object only to be non-null. Its deleter runs when the last copy
    // goes, on whichever thread that is, and holds self so that the counters outlive the session.
    // shared_from_this() needs the object to be owned by a shared_ptr already.
    return std::shared_ptr<const void>(this, [self = shared_from_this()](const void *) {
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            --self->m_out;
            ++self->m_releasedCount;
        }
        self->m_released.notify_all();
    });
}

bool Receipts::waitForFewerThan(
    int most, std::chrono::steady_clock::time_point until, const std::function<bool()> &stop)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // stop() runs with m_mutex held, so it must not call back into a method here that locks it.
    m_released.wait_until(lock, until, [&] { return stop() || m_out < most; });
    return m_out < most;
}

int Receipts::out() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_out;
}

uint64_t Receipts::released() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_releasedCount;
}

void Receipts::wake()
{
    {
        // Taken and dropped on purpose: a waiter that has just seen stop() return false holds the
        // mutex until it sleeps. Without this the notification could fall in between and be missed
        // until the wait's deadline.
        std::lock_guard<std::mutex> lock(m_mutex);
    }
    m_released.notify_all();
}

void Receipts::acknowledgeLater(const std::string &key, const std::vector<std::string> &receipts)
{
    // An empty list would leave an inbox without ids in m_late; XDEL needs at least one, so
    // sendLate would fail there each time.
    if (receipts.empty())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_lateCount == 0)
        m_lateSince = std::chrono::steady_clock::now();
    std::vector<std::string> &late = m_late[key];
    late.insert(late.end(), receipts.begin(), receipts.end());
    m_lateCount += receipts.size();
}

std::chrono::steady_clock::time_point Receipts::dueAt(std::size_t count, std::chrono::milliseconds wait) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_lateCount == 0)
        return std::chrono::steady_clock::time_point::max();
    // With a count of 256 and a wait of 100 ms, 3 receipts are due 100 ms after the oldest came,
    // while 256 are due at a time already past.
    return m_lateCount >= count ? m_lateSince : m_lateSince + wait;
}

void Receipts::keep(Late late, std::size_t count, std::chrono::steady_clock::time_point since)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto &[key, receipts] : late) {
        std::vector<std::string> &kept = m_late[key];
        // In front, because these are older than what was queued during the sending.
        kept.insert(kept.begin(), receipts.begin(), receipts.end());
    }
    if (m_lateCount == 0 || since < m_lateSince)
        m_lateSince = since;
    m_lateCount += count;
}

bool Receipts::sendLate(RedisRouter &redis, Deadline deadline)
{
    // Taken before m_mutex, which is not held while Redis answers, so batches can still be handed
    // out and receipts queued meanwhile.
    const std::lock_guard<std::mutex> sending(m_sending);
    Late late;
    std::size_t count = 0;
    std::chrono::steady_clock::time_point since;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        late.swap(m_late);
        count = std::exchange(m_lateCount, 0);
        since = m_lateSince;
    }
    for (auto it = late.begin(); it != late.end();) {
        // After one failed, the rest wait too: Redis is away.
        if (isError(redis.run(acknowledgement(it->first, it->second), deadline))) {
            // What is left includes the inbox that failed: of 3, 2 and 4 receipts with the second
            // failing, count is 6. Should Redis have run that command after all, repeating it does
            // no harm, as XDEL passes over ids that are gone.
            keep(std::move(late), count, since);
            return false;
        }
        count -= it->second.size();
        it = late.erase(it);
    }
    return true;
}

} // namespace timemu
