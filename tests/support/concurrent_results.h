// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Records sigResult emissions that must be in progress at the same time:
// each one, connected directly, waits until all the expected ones have
// arrived, so a test can show that outcomes on several threads overlap.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QtGlobal>

#include <condition_variable>
#include <mutex>

class ConcurrentResults
{
public:
    explicit ConcurrentResults(int expected);
    ~ConcurrentResults();
    Q_DISABLE_COPY(ConcurrentResults)

    // False when some emission gave up waiting for the others.
    bool overlapped() const;
    // True when the expected emissions came each on a thread of its own,
    // none of them the thread that made this recorder.
    bool ranOnSeparateThreads() const;
    QList<QJsonObject> objects() const;

private:
    void record(const QJsonObject &obj);

    const int m_expected;
    const Qt::HANDLE m_creator;
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    bool m_overlapped = true;
    QList<Qt::HANDLE> m_threads;
    QList<QJsonObject> m_objects;
    QMetaObject::Connection m_connection;
};
