// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "stdout_capture.h"

#include <cstdio>
#include <unistd.h>

StdoutCapture::StdoutCapture(std::FILE *stream)
    : m_stream(stream)
    , m_streamFd(::fileno(stream))
{
    int fds[2];
    if (::pipe(fds) != 0)
        qFatal("pipe failed");
    // Text buffered before the capture goes to the stream's old target, not into the pipe.
    std::fflush(m_stream);
    m_savedStdout = ::dup(m_streamFd);
    ::dup2(fds[1], m_streamFd);
    ::close(fds[1]);
    // The stream's descriptor is now the pipe's only write end here, so restoring it later ends
    // the reader's loop.
    m_readEnd = fds[0];
    m_reader = std::thread([this] {
        char chunk[4096];
        ssize_t n;
        while ((n = ::read(m_readEnd, chunk, sizeof chunk)) > 0)
            m_data.append(chunk, static_cast<int>(n));
    });
}

StdoutCapture::~StdoutCapture()
{
    finish();
}

QByteArray StdoutCapture::finish()
{
    if (!m_finished) {
        m_finished = true;
        // Flushed while the descriptor still leads to the pipe, or the last text would miss the
        // capture.
        std::fflush(m_stream);
        ::dup2(m_savedStdout, m_streamFd); // closes the pipe's last write end
        ::close(m_savedStdout);
        // After the join m_data has no other user, so it can be returned without a lock.
        m_reader.join();
        ::close(m_readEnd);
    }
    return m_data;
}
