// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Waits, on a thread of its own, until the emulator has run everything it
// has queued (answers, deliveries, downloads), no download of a received
// file is pending and the service holds no message for this process: the
// chat ends only after what was announced and sent to it.
#pragma once

#include <QObject>
#include <QStringList>

#include <atomic>
#include <thread>

class EmulatorQuiet : public QObject
{
    Q_OBJECT

public:
    explicit EmulatorQuiet(QObject *parent = nullptr);
    // Waits for the thread: destroy it after the SDK has shut down, which
    // ends any wait.
    ~EmulatorQuiet() override;

    void start();

    // The file names of the downloads still pending.
    static QStringList pendingDownloads();

Q_SIGNALS:
    // Emitted on this object's thread.
    void quiet();

private:
    std::thread m_waiter;
    std::atomic<bool> m_stop {false};
};
