// The emulator's own threads, on which completions and deliveries run when a
// test asks for them, as the vendor SDK calls back on threads of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace timemu {

class WorkerPool
{
public:
    using Task = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    static constexpr int kMaxThreads = 64;

    WorkerPool();
    ~WorkerPool();

    // Queues a task on thread index (started on first use), to run after delay.
    void post(int index, Task task, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // Blocks until every task queued so far has run.
    void waitIdle();
    // Drops queued tasks and joins the threads; a thread that calls this
    // from one of its own tasks is let go instead of joined.
    void stop();
    bool isWorkerThread() const;

private:
    struct Worker;
    Worker &worker(int index);
    static void run(Worker *worker);

    std::mutex m_mutex;
    std::vector<std::unique_ptr<Worker>> m_workers;
};

} // namespace timemu
