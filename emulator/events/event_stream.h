// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The shared service's event stream: every process appends its event lines
// to one capped Redis stream, which `quorvel-emulator events` reads. Lines go
// from a thread of the stream's own, the lines of a moment in one round
// trip, so that no request waits for them; an entry holds up to
// kEntryLines of them (field "events") and their count ("lines"), so that
// the cap counts lines. Each batch is appended once, also when its reply
// was lost and it goes again.
#pragma once

#include "redis/busy_rate.h"
#include "redis/redis_router.h"
#include "shared_store/shared_keys.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace timemu {

class EventStream
{
public:
    // The stream keeps this many of the latest lines, and at most an
    // entry's worth more.
    static constexpr std::size_t kKeptLines = 2000;
    static constexpr std::size_t kEntryLines = 64;
    // How long the first line of a batch waits for more. A process that
    // sent many batches within a second is busy: its lines wait longer, so
    // that one command carries those of many messages.
    static constexpr std::chrono::milliseconds kLinger {2};
    static constexpr std::chrono::milliseconds kBusyLinger {100};
    static constexpr int kBusyBatches = 20;
    // While Redis is unreachable, the latest lines wait, this many at most.
    static constexpr std::size_t kQueued = 10000;

    // writer: under which Redis keeps the number of this writer's last batch.
    EventStream(const RedisEndpoint &endpoint, const SharedKeys &keys, const std::string &writer);
    // Sends what is queued, within the connection's timeouts, then stops.
    ~EventStream();
    EventStream(const EventStream &) = delete;
    EventStream &operator=(const EventStream &) = delete;

    // Queues one line; safe from any thread.
    void append(std::string line);

private:
    void run();
    // How long the batch that starts now waits for more lines.
    std::chrono::milliseconds linger();

    const RedisArguments m_keys; // the stream, the writer's mark, the count of lines
    RedisRouter m_redis;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::string> m_queue;
    // The batch being sent, under its number, as its entries' arguments:
    // the thread's own.
    RedisArguments m_batch;
    uint64_t m_batchNumber = 0;
    BusyRate m_batches {kBusyBatches};
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace timemu
