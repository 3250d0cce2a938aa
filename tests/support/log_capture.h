// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Captures the debug lines written while it lives, and restores the previous
// message handler afterwards.
#pragma once

#include <QStringList>
#include <QtGlobal>

#include <mutex>

class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    Q_DISABLE_COPY(LogCapture)

    QStringList lines() const;
    // True when every captured message came without file, line or function.
    bool contextsEmpty() const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);

    QtMessageHandler m_previous;
    // A std::mutex, not a QMutex: a contended QMutex waits inside Qt, where
    // ThreadSanitizer cannot see it, and reports a race that is none.
    mutable std::mutex m_mutex;
    QStringList m_lines;
    bool m_contextsEmpty = true;
};
