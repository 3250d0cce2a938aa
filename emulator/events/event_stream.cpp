#include "events/event_stream.h"

#include "redis/shared_scripts.h"

#include <algorithm>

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

void EventStream::run()
{
    const std::string kept = std::to_string(kKeptEntries);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_batch.empty()) {
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            // A moment for the lines that come with this one.
            m_wake.wait_for(lock, kLinger, [this] { return m_stopping; });
            // One entry for up to kLinesPerEntry lines: a busy process costs
            // Redis one XADD per batch, not one per event.
            for (std::size_t first = 0; first < m_queue.size(); first += kLinesPerEntry) {
                std::string lines;
                for (std::size_t i = first; i < std::min(m_queue.size(), first + kLinesPerEntry); ++i)
                    lines += m_queue[i] + '\n';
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
