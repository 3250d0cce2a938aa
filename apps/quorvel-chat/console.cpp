// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "console.h"

#include "line_editor.h"
#include "piped_input.h"
#include "visible_text.h"

#include <cerrno>
#include <unistd.h>

// Chooses between line editing and plain input, and carries all output: the print methods escape
// and encode their text, then pass it to the virtual write(), which a subclass can override to
// protect its prompt. writeAll() is the last step, straight to the descriptor.
bool Console::isTerminal(int outputFd)
{
    return isatty(STDIN_FILENO) && isatty(outputFd);
}

std::unique_ptr<Console> Console::create(int outputFd, int errorFd)
{
    if (isTerminal(outputFd))
        return std::make_unique<LineEditor>(outputFd, errorFd);
    return std::make_unique<PipedInput>(outputFd, errorFd);
}

Console::Console(int outputFd, int errorFd)
    : m_outputFd(outputFd)
    , m_errorFd(errorFd)
{ }

Console::~Console() = default;

void Console::printLine(const QString &line)
{
    write(m_outputFd, visibleText(line).toLocal8Bit() + '\n');
}

void Console::printLines(const QStringList &lines)
{
    write(m_outputFd, visibleLines(lines));
}

void Console::printError(const QString &line)
{
    write(m_errorFd, visibleText(line).toLocal8Bit() + '\n');
}

void Console::printErrors(const QStringList &lines)
{
    write(m_errorFd, visibleLines(lines));
}

// Joins the batch into one buffer, so that write() runs once for it and a prompt is redrawn once,
// not per line. The newline is added after escaping, or it would be escaped too.
QByteArray Console::visibleLines(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += visibleText(line).toLocal8Bit() + '\n';
    return bytes;
}

void Console::write(int fd, const QByteArray &lines)
{
    writeAll(fd, lines);
}

void Console::writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    // A write may take only part: of 10 bytes with 4 written, the loop goes on with the other 6.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        left -= written;
    }
}
