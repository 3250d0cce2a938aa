#include "stdout_capture.h"

#include <cstdio>
#include <unistd.h>

StdoutCapture::StdoutCapture()
{
    int fds[2];
    if (::pipe(fds) != 0)
        qFatal("pipe failed");
    std::fflush(stdout);
    m_savedStdout = ::dup(STDOUT_FILENO);
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[1]);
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
        std::fflush(stdout);
        ::dup2(m_savedStdout, STDOUT_FILENO); // closes the pipe's last write end
        ::close(m_savedStdout);
        m_reader.join();
        ::close(m_readEnd);
    }
    return m_data;
}
