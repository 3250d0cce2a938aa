// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "captured_output.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

CapturedOutput::CapturedOutput(int fd, QObject *parent)
    : QObject(parent)
    , m_fd(fd)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    if (::pipe2(m_wakeFd, O_CLOEXEC) != 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return;
    }
    FILE *stream = fd == STDERR_FILENO ? stderr : stdout;
    std::fflush(stream);
    m_originalFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    ::dup2(pipeFds[1], fd);
    ::close(pipeFds[1]);
    m_readFd = pipeFds[0];
    ::fcntl(m_readFd, F_SETFL, ::fcntl(m_readFd, F_GETFL) | O_NONBLOCK);
    // A pipe would make stdio hold whole blocks back (and write standard
    // error in pieces); each line is written when it ends, in one piece.
    std::setvbuf(stream, nullptr, _IOLBF, BUFSIZ);
    m_reader = std::thread(&CapturedOutput::readUntilClosed, this);
}

CapturedOutput::~CapturedOutput()
{
    finish();
}

int CapturedOutput::outputFd() const
{
    return m_originalFd >= 0 ? m_originalFd : m_fd;
}

void CapturedOutput::flush()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_readFd < 0)
        return;
    readAvailable();
    const int end = m_pending.lastIndexOf('\n');
    if (end < 0)
        return;
    QStringList lines = QString::fromLocal8Bit(m_pending.constData(), end).split(QLatin1Char('\n'));
    m_pending.remove(0, end + 1);
    // Emitted under the lock: lines taken first are queued first.
    Q_EMIT linesCaptured(lines);
}

void CapturedOutput::finish()
{
    if (m_originalFd < 0)
        return;
    std::fflush(m_fd == STDERR_FILENO ? stderr : stdout);
    ::dup2(m_originalFd, m_fd);
    ::close(m_originalFd);
    m_originalFd = -1;
    while (::write(m_wakeFd[1], "", 1) < 0 && errno == EINTR) { }
    m_reader.join();
    ::close(m_wakeFd[0]);
    ::close(m_wakeFd[1]);

    flush();
    std::lock_guard<std::mutex> lock(m_mutex);
    ::close(m_readFd);
    m_readFd = -1;
    if (!m_pending.isEmpty())
        Q_EMIT linesCaptured({QString::fromLocal8Bit(std::exchange(m_pending, QByteArray()))});
}

void CapturedOutput::readAvailable()
{
    char chunk[4096];
    for (;;) {
        const ssize_t count = ::read(m_readFd, chunk, sizeof chunk);
        if (count > 0)
            m_pending.append(chunk, int(count));
        else if (count < 0 && errno == EINTR)
            continue;
        else
            return;
    }
}

// Keeps the pipe drained while the chat's thread is busy, so that no thread
// that prints ever waits for it.
void CapturedOutput::readUntilClosed()
{
    for (;;) {
        pollfd fds[2] = {{m_readFd, POLLIN, 0}, {m_wakeFd[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        flush();
        // Every writer is gone.
        if ((fds[0].revents & (POLLHUP | POLLERR)) && !(fds[0].revents & POLLIN))
            return;
    }
}
