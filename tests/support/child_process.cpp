// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "child_process.h"

#include <QDir>

#include <QDeadlineTimer>

#include <set>

namespace {

// Every child alive: a wait for one reads the others' output too, so that
// none blocks on a full pipe (and holds up the one waited for) meanwhile.
std::set<ChildProcess *> &children()
{
    // Built on first use and shared by all ChildProcess objects. Nothing locks it, so children are
    // created, waited on and destroyed on one thread.
    static std::set<ChildProcess *> all;
    return all;
}

} // namespace

// Blocks up to 30 s for the program to start. A child that failed to start is registered too;
// readOthers() passes over it because its state is NotRunning.
ChildProcess::ChildProcess(
    const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    m_process.setProcessEnvironment(environment);
    m_process.start(program, arguments);
    m_started = m_process.waitForStarted(30000);
    children().insert(this);
}

ChildProcess::~ChildProcess()
{
    // Leaves the set first, so that no other child's wait follows a pointer to a destroyed object.
    children().erase(this);
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(30000);
    }
}

void ChildProcess::write(const QByteArray &line)
{
    m_process.write(line + '\n');
    // QProcess only buffers in write(); without a running event loop, this wait is what pushes the
    // line into the pipe.
    m_process.waitForBytesWritten(30000);
}

void ChildProcess::closeInput()
{
    m_process.closeWriteChannel();
}

void ChildProcess::readOthers()
{
    for (ChildProcess *child : children()) {
        if (child != this && child->m_process.state() != QProcess::NotRunning) {
            // A zero timeout takes in what the pipe holds without blocking; readAvailable() then
            // moves it into that child's own lines, where its next wait finds it.
            child->m_process.waitForReadyRead(0);
            child->readAvailable();
        }
    }
}

// Splits output into whole lines and keeps the unfinished rest in m_partial: "sent 1\nfr" adds the
// line "sent 1" and leaves "fr" for the next read. Decoding whole lines only keeps a UTF-8
// character that was cut between two reads intact.
void ChildProcess::readAvailable()
{
    m_standardError += m_process.readAllStandardError();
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
    // Starts from the child's first line, so a line printed before the call matches as well.
    // Within one call, seen keeps lines from being compared twice.
    for (int seen = 0;;) {
        readAvailable();
        for (; seen < m_lines.size(); ++seen) {
            if (prefix ? m_lines.at(seen).startsWith(text) : m_lines.at(seen) == text)
                return true;
        }
        // Tested after the read and scan, so a timeout of 0 still checks the output at hand, and
        // the last lines of an ended child still count.
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return false;
        readOthers();
        // Short slices, so that the other children's pipes are drained about every 50 ms.
        m_process.waitForReadyRead(50);
    }
}

// Counts over the whole output, not from the call on. A count that can't be reached, such as
// INT_MAX, makes this a plain read for timeoutMs.
bool ChildProcess::waitForCount(const QString &prefix, int count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        readAvailable();
        if (linesStartingWith(prefix).size() >= count)
            return true;
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return false;
        readOthers();
        m_process.waitForReadyRead(50);
    }
}

bool ChildProcess::waitForExit(int timeoutMs)
{
    // waitForFinished() says false for a child that an earlier wait saw end.
    const QDeadlineTimer deadline(timeoutMs);
    while (m_process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        readOthers();
        m_process.waitForFinished(50);
        readAvailable();
    }
    const bool exited = m_process.state() == QProcess::NotRunning;
    readAvailable();
    // Any exit code passes here, nonzero too; a timeout or a crash gives false.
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

// Searches only lines already split off: unlike lines(), it does not read first, so a wait or
// another reading call must come before it.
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
    readAvailable();
    return m_standardError;
}

QByteArray ChildProcess::report()
{
    readAvailable();
    QByteArray said
        = m_process.program().toUtf8() + ' ' + m_process.arguments().join(QLatin1Char(' ')).toUtf8() + ": ";
    if (m_process.state() != QProcess::NotRunning)
        said += "still running";
    else if (m_process.exitStatus() == QProcess::CrashExit)
        said += "ended by signal " + QByteArray::number(m_process.exitCode());
    else
        said += "exited with code " + QByteArray::number(m_process.exitCode());
    constexpr int kTail = 4000;
    // With no lines yet the index is -1, for which value() gives an empty string instead of
    // asserting as at() would.
    said += "; " + QByteArray::number(m_lines.size()) + " lines of output, the last: \""
        + m_lines.value(m_lines.size() - 1).toUtf8() + "\"";
    said += "\nstandard error";
    if (m_standardError.size() > kTail)
        said += " (last " + QByteArray::number(kTail) + " bytes)";
    said += ":\n" + m_standardError.right(kTail);
    return said;
}

QProcessEnvironment sharedEnvironment(const QString &url, const QString &nameSpace)
{
    // Starts from the parent's environment; each insert replaces an inherited value of the same
    // name.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVEL_EMULATOR_SERVICE"), url);
    environment.insert(QStringLiteral("QUORVEL_EMULATOR_NAMESPACE"), nameSpace);
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quorvel.debug=false"));
    return environment;
}

std::unique_ptr<ChildProcess> loggedInChat(
    const QString &program, const QString &user, const QProcessEnvironment &environment)
{
    auto process = std::make_unique<ChildProcess>(
        program, QStringList {QStringLiteral("--downloads"), QDir::tempPath()}, environment);
    if (!process->started())
        return nullptr;
    process->write("login " + user.toUtf8());
    // On failure the returned null drops the unique_ptr, whose destructor kills the child.
    if (!process->waitForLine(QStringLiteral("Login ok")))
        return nullptr;
    return process;
}

QString result(ChildProcess &chat, const QByteArray &command, const QString &prefix)
{
    // The baseline tells the new result from earlier ones: with 2 matching lines before, it waits
    // for 3 and returns index 2. A late line of an earlier command would be taken for this one's,
    // so commands go one at a time.
    const int before = chat.linesStartingWith(prefix).size();
    chat.write(command);
    if (!chat.waitForCount(prefix, before + 1))
        return QStringLiteral("<no result>");
    return chat.linesStartingWith(prefix).at(before);
}
