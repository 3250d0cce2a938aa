// Where structured events go: the file named by QUORVEL_EMULATOR_EVENTS,
// one line each, appended as they happen.
#pragma once

#include "event_line.h"

namespace timemu {

class EventLog
{
public:
    EventLog();
    ~EventLog();
    EventLog(const EventLog &) = delete;
    EventLog &operator=(const EventLog &) = delete;

    // False while no event goes anywhere: callers then build none.
    bool wanted() const { return m_fd >= 0; }
    // One write per line, so that lines of several threads and processes
    // appending to one file never interleave. Safe from any thread.
    void write(const EventLine &line) const;

private:
    int m_fd = -1;
};

} // namespace timemu
