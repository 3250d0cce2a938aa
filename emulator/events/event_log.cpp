// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "events/event_log.h"

#include "events/event_stream.h"
#include "service/emulator_variables.h"
#include "service/warning.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace timemu {

// With no setting, or when the open fails, m_fd stays -1, which wanted() and write() take as
// having no file. O_APPEND makes each write land at the current end, also when other processes
// write to the file.
EventLog::EventLog()
{
    const std::optional<std::string> file = emulatorSetting(EmulatorVariable::Events);
    if (!file)
        return;
    m_fd = ::open(file->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (m_fd < 0)
        warn("cannot open QUORVEL_EMULATOR_EVENTS \"" + *file + "\": " + std::strerror(errno));
}

EventLog::~EventLog()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void EventLog::setStream(std::shared_ptr<EventStream> stream)
{
    std::lock_guard<std::mutex> lock(m_streamMutex);
    m_stream = std::move(stream);
    m_streaming.store(m_stream != nullptr, std::memory_order_relaxed);
}

void EventLog::write(const EventLine &line) const
{
    std::shared_ptr<EventStream> stream;
    // The flag spares events the mutex while there is no stream. Relaxed order is enough, since
    // the pointer itself is read under the mutex.
    if (m_streaming.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        // The copy keeps the stream alive if setStream() replaces it before append() returns.
        stream = m_stream;
    }
    if (stream)
        stream->append(line.json());
    if (m_fd < 0)
        return;
    // The newline is in the same buffer, so that a single write can carry the whole line.
    const std::string text = line.json() + '\n';
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(m_fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

} // namespace timemu
