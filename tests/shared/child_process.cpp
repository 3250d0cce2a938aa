/*
 * Runs a program and turns its standard output into a growing list of whole lines that callers can
 * wait on. Output is gathered only when a method calls readAvailable, which moves bytes from the
 * process through m_partial into m_lines. Lines are never taken off that list, so a wait also
 * matches output that came before it was called.
 */
#include "child_process.h"

#include <QDeadlineTimer>

ChildProcess::ChildProcess(
    const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    m_process.setProcessEnvironment(environment);
    m_process.start(program, arguments);
    m_started = m_process.waitForStarted(30000);
}

ChildProcess::~ChildProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(30000);
    }
}

void ChildProcess::write(const QByteArray &line)
{
    m_process.write(line + '\n');
    m_process.waitForBytesWritten(30000);
}

void ChildProcess::closeInput()
{
    m_process.closeWriteChannel();
}

void ChildProcess::readAvailable()
{
    // Bytes after the last newline stay for the next call: "ab\ncd" adds the line "ab" and keeps
    // "cd". Decoding whole lines only also keeps a UTF-8 character split between two reads intact.
    m_partial += m_process.readAllStandardOutput();
    int end = 0;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        m_lines.append(QString::fromUtf8(m_partial.left(end)));
        m_partial.remove(0, end + 1);
    }
}

bool ChildProcess::waitForLine(const QString &text, int timeoutMs, bool prefix)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Kept across rounds, so each line is compared once per call.
    for (int seen = 0;;) {
        readAvailable();
        for (; seen < m_lines.size(); ++seen) {
            if (prefix ? m_lines.at(seen).startsWith(text) : m_lines.at(seen) == text)
                return true;
        }
        // Tested after reading, so a line already there counts even with a timeout of 0 or once
        // the process has ended.
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return false;
        m_process.waitForReadyRead(50);
    }
}

bool ChildProcess::waitForCount(const QString &prefix, int count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        readAvailable();
        // Counts from the start of the process, not from this call.
        if (linesStartingWith(prefix).size() >= count)
            return true;
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return false;
        m_process.waitForReadyRead(50);
    }
}

bool ChildProcess::waitForExit(int timeoutMs)
{
    const bool exited = m_process.waitForFinished(timeoutMs);
    readAvailable();
    return exited && m_process.exitStatus() == QProcess::NormalExit;
}

void ChildProcess::kill()
{
    m_process.kill();
    m_process.waitForFinished(30000);
    readAvailable();
}

QStringList ChildProcess::lines()
{
    readAvailable();
    return m_lines;
}

QStringList ChildProcess::linesStartingWith(const QString &prefix)
{
    QStringList matching;
    for (const QString &line : std::as_const(m_lines)) {
        if (line.startsWith(prefix))
            matching.append(line);
    }
    return matching;
}

QByteArray ChildProcess::standardError()
{
    // Reading drains the channel: each call gives only what came since the last.
    return m_process.readAllStandardError();
}

QProcessEnvironment sharedEnvironment(const QString &url, const QString &nameSpace)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVEL_EMULATOR_SERVICE"), url);
    environment.insert(QStringLiteral("QUORVEL_EMULATOR_NAMESPACE"), nameSpace);
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quorvel.debug=false"));
    return environment;
}
