#include "worker_pool.h"

#include <algorithm>
#include <map>

namespace timemu {

namespace {
thread_local bool t_isWorker = false;
}

struct WorkerPool::Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::multimap<Clock::time_point, Task> queue; // equal times keep their order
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
        w.queue.emplace(Clock::now() + delay, std::move(task));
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
        if (w->queue.empty()) {
            w->wake.wait(lock);
            continue;
        }
        auto first = w->queue.begin();
        // A copy: the wait reads the time again when it wakes, and by then
        // stop() may have dropped the task that held it.
        const Clock::time_point due = first->first;
        if (due > Clock::now()) {
            w->wake.wait_until(lock, due);
            continue;
        }
        Task task = std::move(first->second);
        w->queue.erase(first);
        w->busy = true;
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
        w->busy = false;
        if (w->queue.empty())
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
        w->idle.wait(lock, [w] { return w->stopping || (w->queue.empty() && !w->busy); });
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
            w->queue.clear();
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
