// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A child process of a multi-process test: its standard output read line by
// line, waited on with generous bounds.
#pragma once

#include "tied_process.h"

#include <QStringList>

#include <memory>

class ChildProcess
{
public:
    ChildProcess(
        const QString &program, const QStringList &arguments, const QProcessEnvironment &environment);
    ~ChildProcess();

    bool started() const { return m_started; }
    void write(const QByteArray &line);
    void closeInput();
    // Waits until a line equals text, or starts with it when prefix is set.
    bool waitForLine(const QString &text, int timeoutMs = 30000, bool prefix = false);
    // Waits until the output has count lines that start with prefix.
    bool waitForCount(const QString &prefix, int count, int timeoutMs = 60000);
    // True once the child has ended on its own (not by a signal).
    bool waitForExit(int timeoutMs = 60000);
    void kill();
    QStringList lines();
    QStringList linesStartingWith(const QString &prefix);
    int exitCode() const { return m_process.exitCode(); }
    qint64 processId() const { return m_process.processId(); }
    // All the child wrote to its standard error so far.
    QByteArray standardError();
    // How the child stands, for a failure message: running, or its exit
    // status and code, then the tail of its standard error.
    QByteArray report();

private:
    void readAvailable();
    void readOthers();

    TiedProcess m_process;
    QStringList m_lines;
    QByteArray m_partial;
    QByteArray m_standardError;
    bool m_started = false;
};

// The environment of a child on the shared service.
QProcessEnvironment sharedEnvironment(const QString &url, const QString &nameSpace);

// Gives the chat a command and returns its result: the next line that starts
// with prefix ("C2C " for a send), or "<no result>".
QString result(ChildProcess &chat, const QByteArray &command, const QString &prefix);

// The chat program, with downloads in the temporary folder, logged in as
// user; null when it did not start or log in.
std::unique_ptr<ChildProcess> loggedInChat(
    const QString &program, const QString &user, const QProcessEnvironment &environment);
