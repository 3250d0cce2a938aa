// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "core/worker_pool.h"

#include <algorithm>
#include <map>

namespace timemu {

namespace {
thread_local bool t_isWorker = false;
constexpr std::size_t kKeptReadyCapacity = 4096;

using Clock = WorkerPool::Clock;

// time + delay, held at the clock's last time rather than overflowing.
Clock::time_point later(Clock::time_point time, std::chrono::milliseconds delay)
{
    if (delay.count() <= 0)
        return time;
    const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - time);
    if (delay >= room)
        return Clock::time_point::max();
    return time + delay;
}
} // namespace

// Tasks run by due time; equal times keep their order. A task without delay
// is due when posted, so those stay in posting order in a buffer that is
// reused, never freed, while the worker runs; delayed ones wait in a map.
struct WorkerPool::Worker {
    using Key = std::pair<Clock::time_point, uint64_t>; // due time, then posting order
    struct Ready {
        Key key;
        Task task;
    };

    bool hasWork() const { return readyHead < ready.size() || !delayed.empty(); }
    // Nothing runs or is due by the time given.
    bool idleAt(Clock::time_point time) const
    {
        return !busy && readyHead == ready.size() && (delayed.empty() || delayed.begin()->first.first > time);
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::vector<Ready> ready;
    std::size_t readyHead = 0; // ready[readyHead] is the next ready task
    std::map<Key, Task> delayed;
    uint64_t posted = 0;
    bool busy = false;
    bool stopping = false;
    std::thread thread;
};

WorkerPool::WorkerPool() = default;

WorkerPool::~WorkerPool()
{
    stop();
}

Clock::time_point WorkerPool::now() const
{
    if (m_manual.load(std::memory_order_acquire))
        return Clock::time_point(Clock::duration(m_manualNow.load(std::memory_order_acquire)));
    const Clock::duration offset(m_offset.load(std::memory_order_acquire));
    const Clock::time_point steady = Clock::now();
    return offset > Clock::time_point::max() - steady ? Clock::time_point::max() : steady + offset;
}

WorkerPool::Worker &WorkerPool::worker(int index)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (static_cast<int>(m_workers.size()) <= index)
        m_workers.resize(index + 1);
    auto &slot = m_workers[index];
    if (!slot) {
        slot = std::make_shared<Worker>();
        slot->thread = std::thread(&WorkerPool::run, this, slot);
    }
    return *slot;
}

void WorkerPool::post(int index, Task task, std::chrono::milliseconds delay)
{
    Worker &w = worker(index);
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        const Worker::Key key {later(now(), delay), w.posted++};
        if (delay.count() > 0)
            w.delayed.emplace(key, std::move(task));
        else
            w.ready.push_back({key, std::move(task)});
    }
    w.wake.notify_one();
}

void WorkerPool::run(WorkerPool *pool, std::shared_ptr<Worker> w)
{
    t_isWorker = true;
    std::unique_lock<std::mutex> lock(w->mutex);
    for (;;) {
        if (w->stopping)
            return;
        if (!w->hasWork()) {
            w->idle.notify_all();
            w->wake.wait(lock);
            continue;
        }
        Task task;
        const bool readyFirst = w->readyHead < w->ready.size()
            && (w->delayed.empty() || w->ready[w->readyHead].key < w->delayed.begin()->first);
        if (readyFirst) {
            task = std::move(w->ready[w->readyHead++].task);
            if (w->readyHead == w->ready.size()) {
                // Emptied: kept for the next tasks, unless a burst made it large.
                if (w->ready.capacity() > kKeptReadyCapacity)
                    std::vector<Worker::Ready>().swap(w->ready);
                else
                    w->ready.clear();
                w->readyHead = 0;
            } else if (w->readyHead >= 1024 && 2 * w->readyHead >= w->ready.size()) {
                w->ready.erase(w->ready.begin(), w->ready.begin() + w->readyHead);
                w->readyHead = 0;
            }
        } else {
            // A delayed task ahead of every ready one is due before them, so
            // it is not due yet only when nothing is ready.
            auto first = w->delayed.begin();
            // A copy: the wait reads the time again when it wakes, and by then
            // stop() may have dropped the task that held it.
            const Clock::time_point due = first->first.first;
            if (due > pool->now()) {
                // Idle by the manual clock's measure, which moves only when
                // advanced and wakes every worker then.
                w->idle.notify_all();
                if (pool->manualClock()) {
                    w->wake.wait(lock);
                } else {
                    const Clock::duration offset(pool->m_offset.load(std::memory_order_acquire));
                    w->wake.wait_until(lock, due - offset);
                }
                continue;
            }
            task = std::move(first->second);
            w->delayed.erase(first);
        }
        w->busy = true;
        lock.unlock();
        task();
        task.reset();
        lock.lock();
        w->busy = false;
    }
}

std::vector<std::shared_ptr<WorkerPool::Worker>> WorkerPool::workers()
{
    std::vector<std::shared_ptr<Worker>> out;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto &w : m_workers)
        if (w)
            out.push_back(w);
    return out;
}

bool WorkerPool::waitIdle()
{
    if (isWorkerThread())
        return false;
    for (const std::shared_ptr<Worker> &w : workers()) {
        std::unique_lock<std::mutex> lock(w->mutex);
        w->idle.wait(lock, [this, &w] {
            // The real clock's tasks all count, however late they are due.
            const Clock::time_point by = manualClock() ? now() : Clock::time_point::max();
            return w->stopping || w->idleAt(by);
        });
    }
    return true;
}

void WorkerPool::stop()
{
    std::vector<std::shared_ptr<Worker>> workers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        workers.swap(m_workers);
    }
    for (auto &w : workers) {
        if (!w)
            continue;
        {
            std::lock_guard<std::mutex> lock(w->mutex);
            w->stopping = true;
            w->ready.clear();
            w->readyHead = 0;
            w->delayed.clear();
        }
        w->wake.notify_all();
        w->idle.notify_all();
        // Our own task may be running on this thread: it ends by itself
        // once the task returns, and keeps its Worker until then.
        if (w->thread.get_id() == std::this_thread::get_id())
            w->thread.detach();
        else
            w->thread.join();
    }
}

bool WorkerPool::isWorkerThread() const
{
    return t_isWorker;
}

void WorkerPool::wakeAll()
{
    for (const std::shared_ptr<Worker> &w : workers()) {
        // Taken, so that no worker is between reading the clock and waiting.
        {
            std::lock_guard<std::mutex> lock(w->mutex);
        }
        w->wake.notify_all();
        w->idle.notify_all();
    }
}

void WorkerPool::setManualClock(bool manual)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (manual == manualClock())
            return;
        const Clock::time_point current = now();
        if (manual) {
            m_manualNow.store(current.time_since_epoch().count(), std::memory_order_release);
        } else {
            m_offset.store((current - Clock::now()).count(), std::memory_order_release);
        }
        m_manual.store(manual, std::memory_order_release);
    }
    wakeAll();
}

std::optional<Clock::time_point> WorkerPool::nextDue()
{
    std::optional<Clock::time_point> next;
    for (const std::shared_ptr<Worker> &w : workers()) {
        std::lock_guard<std::mutex> lock(w->mutex);
        if (!w->stopping && !w->delayed.empty()) {
            const Clock::time_point due = w->delayed.begin()->first.first;
            if (!next || due < *next)
                next = due;
        }
    }
    return next;
}

bool WorkerPool::advance(std::chrono::milliseconds step)
{
    if (isWorkerThread())
        return false;
    std::lock_guard<std::mutex> advancing(m_clockMutex);
    if (!manualClock())
        return false;
    const Clock::time_point target = later(now(), step);
    // Step from one due time to the next, so that tasks on different
    // threads, and those that earlier ones queue, run in due order.
    for (;;) {
        waitIdle();
        const std::optional<Clock::time_point> next = nextDue();
        if (!next || *next > target || !manualClock())
            break;
        m_manualNow.store(next->time_since_epoch().count(), std::memory_order_release);
        wakeAll();
    }
    if (manualClock()) {
        m_manualNow.store(target.time_since_epoch().count(), std::memory_order_release);
        wakeAll();
    }
    waitIdle();
    return true;
}

} // namespace timemu
