// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "log_capture.h"

namespace {
// Routes Qt's log messages through a static handler, which finds the living capture in this
// pointer because Qt's handler takes no user data. Only one capture may live at a time. Debug
// lines of the "quorvel" category are stored under the capture's mutex, as they may come from
// several threads; all others go on to the previous handler.
LogCapture *g_active = nullptr;
}

LogCapture::LogCapture()
{
    // Set before the handler is installed, so that a message from another thread finds the capture
    // at once.
    g_active = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    g_active = nullptr;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LogCapture *self = g_active;
    if (!self)
        return;
    if (type != QtDebugMsg || qstrcmp(context.category, "quorvel") != 0) {
        // Not ours: QtTest's own output and warnings go where they always go.
        self->m_previous(type, context, message);
        return;
    }
    std::lock_guard<std::mutex> lock(self->m_mutex);
    self->m_lines.append(message);
    // One message with any of the three is enough, and the flag stays false until clear().
    if (context.file || context.line || context.function)
        self->m_contextsEmpty = false;
}

QStringList LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

bool LogCapture::contextsEmpty() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_contextsEmpty;
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
    m_contextsEmpty = true;
}
