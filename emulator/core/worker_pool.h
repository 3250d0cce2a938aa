// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The emulator's own threads, on which completions and deliveries run when a
// test asks for them, as the vendor SDK calls back on threads of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace timemu {

// Work queued on an emulator thread: any callable, kept inline when it fits.
// Queueing then allocates nothing per task, so an emulator thread never frees
// memory that the queueing thread allocated: such frees make the emulator's
// threads wait in turn for that thread's heap lock.
class Task
{
public:
    Task() = default;
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Task>>>
    Task(F &&function)
    {
        using Stored = std::decay_t<F>;
        if constexpr (sizeof(Stored) <= kInlineSize && alignof(Stored) <= alignof(std::max_align_t)
            && std::is_nothrow_move_constructible_v<Stored>) {
            new (m_storage) Stored(std::forward<F>(function));
            m_ops = &kInline<Stored>;
        } else {
            new (m_storage) Stored *(new Stored(std::forward<F>(function)));
            m_ops = &kOnHeap<Stored>;
        }
    }
    Task(Task &&other) noexcept { take(other); }
    Task &operator=(Task &&other) noexcept
    {
        if (this != &other) {
            reset();
            take(other);
        }
        return *this;
    }
    ~Task() { reset(); }

    void operator()() { m_ops->call(m_storage); }
    explicit operator bool() const { return m_ops != nullptr; }
    void reset()
    {
        if (m_ops) {
            m_ops->destroy(m_storage);
            m_ops = nullptr;
        }
    }

private:
    static constexpr std::size_t kInlineSize = 160;

    struct Ops {
        void (*call)(void *storage);
        void (*move)(void *from, void *to);
        void (*destroy)(void *storage);
    };
    template <typename F>
    static F *inlined(void *storage)
    {
        return std::launder(static_cast<F *>(storage));
    }
    template <typename F>
    static constexpr Ops kInline {
        [](void *s) { (*inlined<F>(s))(); },
        [](void *from, void *to) {
            new (to) F(std::move(*inlined<F>(from)));
            inlined<F>(from)->~F();
        },
        [](void *s) { inlined<F>(s)->~F(); },
    };
    template <typename F>
    static constexpr Ops kOnHeap {
        [](void *s) { (**inlined<F *>(s))(); },
        [](void *from, void *to) { new (to) F *(*inlined<F *>(from)); },
        [](void *s) { delete *inlined<F *>(s); },
    };

    void take(Task &other)
    {
        if (other.m_ops) {
            other.m_ops->move(other.m_storage, m_storage);
            m_ops = other.m_ops;
            other.m_ops = nullptr;
        }
    }

    alignas(std::max_align_t) unsigned char m_storage[kInlineSize];
    const Ops *m_ops = nullptr;
};

class WorkerPool
{
public:
    using Task = timemu::Task;
    using Clock = std::chrono::steady_clock;

    // The emulator threads that hosts choose, and one of the emulator's own.
    static constexpr int kMaxThreads = 65;

    WorkerPool();
    ~WorkerPool();

    // Queues a task on thread index (started on first use), to run after
    // delay by the pool's clock. The index must be below kMaxThreads.
    void post(int index, Task task, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // Blocks until every task queued so far that is due by the pool's clock
    // has run: with the real clock every task, with the manual one those due
    // by its time. False at once on one of the pool's own threads, which
    // would wait for itself.
    bool waitIdle();
    // Drops queued tasks and joins the threads; a thread that calls this
    // from one of its own tasks is let go instead of joined.
    void stop();
    bool isWorkerThread() const;

    // The pool's time: the steady clock's, or, with the manual clock, a time
    // that moves only with advance(). Switching keeps the time continuous,
    // so queued tasks keep their place.
    void setManualClock(bool manual);
    bool manualClock() const { return m_manual.load(std::memory_order_acquire); }
    // Moves the manual clock on by step, running every task that falls due
    // on the way in due order (what they queue included), and returns once
    // they have run. False with the real clock or on one of the pool's own
    // threads.
    bool advance(std::chrono::milliseconds step);

private:
    struct Worker;
    Worker &worker(int index);
    static void run(WorkerPool *pool, std::shared_ptr<Worker> worker);
    Clock::time_point now() const;
    // Wakes every worker, so that it looks at the clock again.
    void wakeAll();
    // The workers of the moment; each is kept until the caller is done.
    std::vector<std::shared_ptr<Worker>> workers();
    // The earliest due time of a delayed task on any thread, if any.
    std::optional<Clock::time_point> nextDue();

    std::mutex m_mutex;
    std::vector<std::shared_ptr<Worker>> m_workers;
    std::mutex m_clockMutex; // one switch or advance at a time
    std::atomic<bool> m_manual {false};
    std::atomic<Clock::rep> m_manualNow {0}; // the manual clock's time
    std::atomic<Clock::rep> m_offset {0}; // the real clock's lead over the steady clock
};

} // namespace timemu
