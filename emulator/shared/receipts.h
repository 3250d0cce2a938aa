// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// What a process owes the inboxes it reads, across its sessions: the batches
// handed to the listener that the observer is not done with yet, and the
// acknowledgements not sent yet, which go in batches or failed. Both outlive
// the session that read them, so that a log-in that follows at once neither
// gets a batch of the previous session again nor loses its acknowledgement.
// Safe from any thread.
#pragma once

#include "redis/redis_router.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace timemu {

class Receipts : public std::enable_shared_from_this<Receipts>
{
public:
    // Counts a batch as out until the returned token is released.
    std::shared_ptr<const void> handOut();
    // Waits until fewer than most batches are out, stop() is true or until
    // comes; true when fewer are out.
    bool waitForFewerThan(
        int most, std::chrono::steady_clock::time_point until, const std::function<bool()> &stop);
    // How many batches are out now, and how many were released so far.
    int out() const;
    uint64_t released() const;
    // Wakes the waits, to look at their stop again.
    void wake();

    // Receipts of the inbox at key, to be acknowledged by sendLate.
    void acknowledgeLater(const std::string &key, const std::vector<std::string> &receipts);
    // When those wait for: at once from count of them on, else wait after
    // the oldest; time_point::max() for none.
    std::chrono::steady_clock::time_point dueAt(std::size_t count, std::chrono::milliseconds wait) const;
    // Sends them, one command per inbox; false, keeping what is left, when one fails.
    // Returns once every receipt owed when it was called is in Redis or kept,
    // also those that a call on another thread was sending, so that a read
    // that follows never finds them.
    bool sendLate(RedisRouter &redis, Deadline deadline);

private:
    using Late = std::map<std::string, std::vector<std::string>>;
    // Puts back what could not be sent, as old as it was.
    void keep(Late late, std::size_t count, std::chrono::steady_clock::time_point since);

    std::mutex m_sending; // one sendLate at a time, held until its commands are answered
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    int m_out = 0;
    uint64_t m_releasedCount = 0;
    Late m_late;
    std::size_t m_lateCount = 0;
    std::chrono::steady_clock::time_point m_lateSince {}; // when the oldest of them came
};

} // namespace timemu
