// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// One of the process's standard outputs, taken over for as long as this
// object lives. The library prints its trace of received messages to
// standard output from the SDK's threads, and the emulator its notices to
// standard error; read back through a pipe, those lines reach the chat's
// one writer whole, in their place among the chat's own lines, and never
// over the prompt.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <mutex>
#include <thread>

class CapturedOutput : public QObject
{
    Q_OBJECT

public:
    // Takes fd (STDOUT_FILENO or STDERR_FILENO) over; without a pipe, it
    // stays as it is.
    explicit CapturedOutput(int fd, QObject *parent = nullptr);
    ~CapturedOutput() override;

    // Where the chat writes its own lines: the file the process was started
    // with there.
    int outputFd() const;

    // Emits the whole lines printed so far. Whatever the calling thread has
    // printed before is among them, so a thread that calls it before it
    // hands an event on has the event come after its own lines.
    void flush();
    // Gives the file descriptor back, and emits what is left, a last line
    // without its newline included.
    void finish();

Q_SIGNALS:
    // Emitted on the thread that reads, in the order the lines were
    // printed: connect it queued.
    void linesCaptured(const QStringList &lines);

private:
    void readAvailable(); // lock held
    void readUntilClosed();

    int m_fd;
    int m_originalFd = -1;
    int m_readFd = -1;
    int m_wakeFd[2] = {-1, -1};
    std::mutex m_mutex;
    QByteArray m_pending;
    std::thread m_reader;
};
