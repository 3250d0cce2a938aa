// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "piped_input.h"

#include <cerrno>
#include <unistd.h>

// Reads standard input in chunks whenever the event loop finds it readable, and cuts them into
// lines. Bytes after the last newline wait in m_partialLine for the next chunk: "a\nb" emits "a"
// and keeps "b".
PipedInput::PipedInput(int outputFd, int errorFd)
    : Console(outputFd, errorFd)
    , m_input(STDIN_FILENO, QSocketNotifier::Read)
{
    connect(&m_input, &QSocketNotifier::activated, this, &PipedInput::readInput);
}

void PipedInput::stopInput()
{
    m_input.setEnabled(false);
}

void PipedInput::readInput()
{
    char chunk[4096];
    const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (count <= 0) {
        // The end of input stays readable, so the notifier would keep firing if it were left on.
        stopInput();
        // A last line without its newline still counts.
        if (!m_partialLine.isEmpty())
            emitLine(std::exchange(m_partialLine, QByteArray()));
        Q_EMIT inputEnded();
        return;
    }
    m_partialLine.append(chunk, int(count));
    int end = 0;
    while ((end = m_partialLine.indexOf('\n')) >= 0) {
        const QByteArray line = m_partialLine.left(end);
        // Removed before the line is emitted, so the buffer is already consistent when slots run.
        m_partialLine.remove(0, end + 1);
        emitLine(line);
    }
}

void PipedInput::emitLine(QByteArray bytes)
{
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    Q_EMIT lineRead(QString::fromLocal8Bit(bytes));
}
