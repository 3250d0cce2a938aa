#include "console.h"

#include <QString>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {
const QString kPrompt = QStringLiteral("> ");
}

Console::Console(QObject *parent)
    : QObject(parent)
    , m_input(STDIN_FILENO, QSocketNotifier::Read)
    , m_output(stdout)
    , m_interactive(isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))
{
    connect(&m_input, &QSocketNotifier::activated, this, &Console::readInput);
}

void Console::printLine(const QString &line)
{
    // A line that arrives while the prompt shows takes its place, and the
    // prompt follows it.
    if (m_promptShown)
        m_output << '\r';
    m_output << line << '\n';
    if (m_promptShown)
        m_output << kPrompt;
    m_output.flush();
}

void Console::showPrompt()
{
    if (!m_interactive || m_promptShown)
        return;
    m_output << kPrompt;
    m_output.flush();
    m_promptShown = true;
}

void Console::readInput()
{
    char chunk[4096];
    const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (count <= 0) {
        m_input.setEnabled(false);
        if (!m_partialLine.isEmpty())
            emitLine(std::exchange(m_partialLine, QByteArray()));
        Q_EMIT inputEnded();
        return;
    }
    m_partialLine.append(chunk, int(count));
    int end = 0;
    while ((end = m_partialLine.indexOf('\n')) >= 0) {
        const QByteArray line = m_partialLine.left(end);
        m_partialLine.remove(0, end + 1);
        emitLine(line);
    }
}

void Console::emitLine(QByteArray bytes)
{
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    m_promptShown = false;
    Q_EMIT lineRead(QString::fromLocal8Bit(bytes));
}
