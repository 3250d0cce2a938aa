/*
 * Sends queued lines to a Redis stream from a thread of its own, so that append() never waits for
 * the network. The thread copies the whole queue into XADD commands, sends them in one pipeline
 * without the lock, and erases them once each has a reply. The destructor sets the stop flag,
 * wakes the thread and joins it, which leaves time for one last try at what is queued.
 */
#include "event_stream.h"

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
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_queue.size() >= kKept) {
            m_queue.pop_front();
            ++m_dropped;
        }
        m_queue.push_back(std::move(line));
    }
    m_wake.notify_one();
}

void EventStream::run()
{
    const std::string kept = std::to_string(kKept);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty())
            return;
        std::vector<RedisArguments> commands;
        commands.reserve(m_queue.size());
        // Lines are copied, not moved, because a batch that fails stays in the queue and is built
        // again.
        for (const std::string &line : m_queue)
            commands.push_back({"XADD", m_key, "MAXLEN", "~", kept, "*", "event", line});
        const bool stopping = m_stopping;
        // Read before the lock is released, so that the later difference counts just the lines
        // dropped during the send.
        const uint64_t droppedBefore = m_dropped;
        lock.unlock();
        const bool sent = m_connection.pipeline(commands).size() == commands.size();
        lock.lock();
        if (sent || stopping) {
            // The batch was the queue's front, less what a full queue dropped
            // from it meanwhile; appends went to its back.
            const std::size_t dropped = std::min<std::size_t>(m_dropped - droppedBefore, commands.size());
            // If 30 lines of a batch of 100 were dropped during the send, 70 are left to erase.
            const std::size_t done = std::min(commands.size() - dropped, m_queue.size());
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
