// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "events/event_stream.h"

#include "shared_store/shared_scripts.h"

#include <algorithm>

namespace timemu {

namespace {

// No request waits for the lines: over a slow link their reply may come
// late without Redis being away.
constexpr RedisConnection::Timeouts kTimeouts {
    std::chrono::milliseconds(1000), std::chrono::milliseconds(3000), std::chrono::milliseconds(250)};

} // namespace

EventStream::EventStream(const RedisEndpoint &endpoint, const SharedKeys &keys, const std::string &writer)
    : m_keys {keys.events(), keys.eventWriter(writer), keys.eventLines()}
    , m_redis(endpoint, kTimeouts)
    , m_thread(&EventStream::run, this)
{ }

EventStream::~EventStream()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void EventStream::append(std::string line)
{
    bool wasEmpty = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        wasEmpty = m_queue.empty();
        if (m_queue.size() >= kQueued)
            m_queue.pop_front();
        m_queue.push_back(std::move(line));
    }
    // The thread sleeps only on an empty queue.
    if (wasEmpty)
        m_wake.notify_one();
}

std::chrono::milliseconds EventStream::linger()
{
    m_batches.count();
    return m_batches.busy() ? kBusyLinger : kLinger;
}

void EventStream::run()
{
    const std::string kept = std::to_string(kKeptLines);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_batch.empty()) {
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            // A moment for the lines that come with this one.
            m_wake.wait_for(lock, linger(), [this] { return m_stopping; });
            // All of them in one round trip, a few entries of many lines.
            for (std::size_t first = 0; first < m_queue.size(); first += kEntryLines) {
                const std::size_t end = std::min(m_queue.size(), first + kEntryLines);
                std::string lines;
                for (std::size_t i = first; i < end; ++i)
                    lines.append(m_queue[i]).append(1, '\n');
                m_batch.push_back(std::to_string(end - first));
                m_batch.push_back(std::move(lines));
            }
            m_queue.clear();
            ++m_batchNumber;
        }
        const bool stopping = m_stopping;
        RedisArguments arguments {std::to_string(m_batchNumber), kept};
        arguments.insert(arguments.end(), m_batch.begin(), m_batch.end());
        lock.unlock();
        // The same batch under the same number until a reply says it is there.
        const bool sent = !isError(m_redis.script(scripts::kAppendEvents, m_keys, arguments));
        lock.lock();
        if (sent || stopping)
            m_batch.clear();
        if (stopping && m_queue.empty())
            return;
        if (!sent && !stopping) {
            // Redis is away: try again a little later, not at once.
            m_wake.wait_for(lock, std::chrono::milliseconds(250), [this] { return m_stopping; });
        }
    }
}

} // namespace timemu
