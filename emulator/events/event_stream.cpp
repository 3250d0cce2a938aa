// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "events/event_stream.h"

namespace timemu {

EventStream::EventStream(const RedisEndpoint &endpoint, std::string key)
    : m_key(std::move(key))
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
        if (m_queue.size() >= kQueued) {
            m_queue.pop_front();
            ++m_dropped;
        }
        m_queue.push_back(std::move(line));
    }
    // The thread sleeps only on an empty queue.
    if (wasEmpty)
        m_wake.notify_one();
}

void EventStream::run()
{
    const std::string kept = std::to_string(kKeptLines);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty())
            return;
        // A moment for the lines that come with this one.
        m_wake.wait_for(lock, kLinger, [this] { return m_stopping; });
        // An entry a line, so that the cap counts lines, however many a
        // moment brings; all of them in one round trip.
        const std::size_t taken = m_queue.size();
        std::vector<RedisArguments> commands;
        for (std::size_t i = 0; i < taken; ++i)
            commands.push_back({"XADD", m_key, "MAXLEN", kept, "*", "events", m_queue[i] + '\n'});
        const bool stopping = m_stopping;
        const uint64_t droppedBefore = m_dropped;
        lock.unlock();
        const bool sent = m_connection.pipeline(commands).size() == commands.size();
        lock.lock();
        if (sent || stopping) {
            // The batch was the queue's front, less what a full queue dropped
            // from it meanwhile; appends went to its back.
            const std::size_t dropped = std::min<std::size_t>(m_dropped - droppedBefore, taken);
            const std::size_t done = std::min(taken - dropped, m_queue.size());
            m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(done));
        }
        if (stopping)
            return;
        if (!sent) {
            // Redis is away: try again a little later, not at once.
            m_wake.wait_for(lock, std::chrono::milliseconds(250), [this] { return m_stopping; });
        }
    }
}

} // namespace timemu
