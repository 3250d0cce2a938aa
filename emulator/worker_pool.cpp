#include "worker_pool.h"

#include <algorithm>
#include <map>

namespace timemu {

namespace {
thread_local bool t_isWorker = false;
constexpr std::size_t kKeptReadyCapacity = 4096;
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

WorkerPool::Worker &WorkerPool::worker(int index)
{
    index = std::clamp(index, 0, kMaxThreads - 1);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (static_cast<int>(m_workers.size()) <= index)
        m_workers.resize(index + 1);
    auto &slot = m_workers[index];
    if (!slot) {
        slot = std::make_unique<Worker>();
        slot->thread = std::thread(&WorkerPool::run, slot.get());
    }
    return *slot;
}

void WorkerPool::post(int index, Task task, std::chrono::milliseconds delay)
{
    Worker &w = worker(index);
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        const Worker::Key key {Clock::now() + delay, w.posted++};
        if (delay.count() > 0)
            w.delayed.emplace(key, std::move(task));
        else
            w.ready.push_back({key, std::move(task)});
    }
    w.wake.notify_one();
}

void WorkerPool::run(Worker *w)
{
    t_isWorker = true;
    std::unique_lock<std::mutex> lock(w->mutex);
    for (;;) {
        if (w->stopping)
            return;
        if (!w->hasWork()) {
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
            if (due > Clock::now()) {
                w->wake.wait_until(lock, due);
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
        if (!w->hasWork())
            w->idle.notify_all();
    }
}

void WorkerPool::waitIdle()
{
    std::vector<Worker *> workers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto &w : m_workers)
            if (w)
                workers.push_back(w.get());
    }
    for (Worker *w : workers) {
        std::unique_lock<std::mutex> lock(w->mutex);
        w->idle.wait(lock, [w] { return w->stopping || (!w->hasWork() && !w->busy); });
    }
}

void WorkerPool::stop()
{
    std::vector<std::unique_ptr<Worker>> workers;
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
        if (w->thread.get_id() == std::this_thread::get_id()) {
            // Our own task is running on this thread: it ends by itself once
            // the task returns, and the Worker must outlive it.
            w->thread.detach();
            w.release();
        } else {
            w->thread.join();
        }
    }
}

bool WorkerPool::isWorkerThread() const
{
    return t_isWorker;
}

} // namespace timemu
