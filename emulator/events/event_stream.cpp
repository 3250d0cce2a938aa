// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "events/event_stream.h"

#include "redis/shared_scripts.h"

namespace timemu {

EventStream::EventStream(const RedisEndpoint &endpoint, std::string key, std::string writerKey)
    : m_key(std::move(key))
    , m_writerKey(std::move(writerKey))
    , m_connection(endpoint, RedisConnection::Timeouts {})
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
            // An entry a line, so that the cap counts lines, however many a
            // moment brings; all of them in one round trip.
            for (const std::string &line : m_queue)
                m_batch.push_back(line + '\n');
            m_queue.clear();
            ++m_batchNumber;
        }
        const bool stopping = m_stopping;
        RedisArguments arguments {std::to_string(m_batchNumber), kept};
        arguments.insert(arguments.end(), m_batch.begin(), m_batch.end());
        lock.unlock();
        // The same batch under the same number until a reply says it is there.
        const bool sent
            = !isError(m_connection.script(scripts::kAppendEvents, {m_key, m_writerKey}, arguments));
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
