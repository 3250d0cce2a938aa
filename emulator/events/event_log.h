// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Where structured events go: the file named by QUORVEL_EMULATOR_EVENTS,
// one line each, appended as they happen, and the shared service's stream.
#pragma once

#include "events/event_line.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace timemu {

class EventStream;

class EventLog
{
public:
    EventLog();
    ~EventLog();
    EventLog(const EventLog &) = delete;
    EventLog &operator=(const EventLog &) = delete;

    // False while no event goes anywhere: callers then build none.
    bool wanted() const { return m_fd >= 0 || m_streaming.load(std::memory_order_relaxed); }
    // One write per line, so that lines of several threads and processes
    // appending to one file never interleave. Safe from any thread.
    void write(const EventLine &line) const;
    // The stream of the service now answering, or null.
    void setStream(std::shared_ptr<EventStream> stream);

private:
    int m_fd = -1;
    mutable std::mutex m_streamMutex;
    std::shared_ptr<EventStream> m_stream;
    std::atomic<bool> m_streaming {false};
};

} // namespace timemu
