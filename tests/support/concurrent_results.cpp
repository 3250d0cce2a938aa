// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "concurrent_results.h"

#include <quorvel/quorvel.h>

#include <QSet>
#include <QThread>

#include <chrono>

ConcurrentResults::ConcurrentResults(int expected)
    : m_expected(expected)
    , m_creator(QThread::currentThreadId())
{
    // Connected without a context object, so record() runs directly on the thread that emits the
    // signal.
    m_connection = QObject::connect(
        Quorvel::getInstance(), &Quorvel::sigResult, [this](const QJsonObject &obj) { record(obj); });
}

ConcurrentResults::~ConcurrentResults()
{
    QObject::disconnect(m_connection);
}

// Holds each emitting thread until the expected number of calls is inside. With 3 expected, two
// wait, releasing the mutex, and the third wakes them. Calls made one after another on one thread
// can't meet, so the wait runs out after 10 s and clears m_overlapped.
void ConcurrentResults::record(const QJsonObject &obj)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_threads.append(QThread::currentThreadId());
    m_objects.append(obj);
    m_arrived.notify_all();
    if (!m_arrived.wait_for(
            lock, std::chrono::seconds(10), [this] { return m_objects.size() >= m_expected; }))
        m_overlapped = false;
}

bool ConcurrentResults::overlapped() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_overlapped;
}

bool ConcurrentResults::ranOnSeparateThreads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QSet<Qt::HANDLE> distinct(m_threads.cbegin(), m_threads.cend());
    // Three calls on threads A, B, A give two distinct ids, hence false.
    return m_threads.size() == m_expected && distinct.size() == m_expected && !distinct.contains(m_creator);
}

QList<QJsonObject> ConcurrentResults::objects() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_objects;
}
