#include "console.h"

#include "line_editor.h"
#include "piped_input.h"
#include "visible_text.h"

#include <cerrno>
#include <unistd.h>

std::unique_ptr<Console> Console::create(int outputFd)
{
    if (isatty(STDIN_FILENO) && isatty(outputFd))
        return std::make_unique<LineEditor>(outputFd);
    return std::make_unique<PipedInput>(outputFd);
}

Console::Console(int outputFd)
    : m_outputFd(outputFd)
{ }

Console::~Console() = default;

void Console::printLine(const QString &line)
{
    write(m_outputFd, visibleText(line).toLocal8Bit() + '\n');
}

void Console::printLines(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += visibleText(line).toLocal8Bit() + '\n';
    write(m_outputFd, bytes);
}

void Console::printError(const QString &line)
{
    write(STDERR_FILENO, visibleText(line).toLocal8Bit() + '\n');
}

void Console::write(int fd, const QByteArray &lines)
{
    writeAll(fd, lines);
}

void Console::writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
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
