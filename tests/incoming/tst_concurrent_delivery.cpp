// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Batches delivered on several SDK threads at once: every message gets its
// own number, and every content arrives with its own peer.
#include "emulator_fixture.h"
#include "incoming_fixture.h"
#include "stdout_capture.h"
#include <quorvel/quorvel.h>

#include <QLoggingCategory>
#include <QSet>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

using incoming::custom;
using incoming::file;
using incoming::text;

namespace {
constexpr int kThreads = 4;
constexpr int kMessagesPerThread = 100;

std::string tag(const char *what, int thread, int message)
{
    return std::string(what) + '-' + std::to_string(thread) + '-' + std::to_string(message);
}
// Holds each delivering thread at its first message until every one of them
// has reached its own: it lets them all go only when the deliveries are in
// progress at the same time, and gives up after a while when they are not.
class OverlapBarrier
{
public:
    explicit OverlapBarrier(int threads)
        : m_threads(threads)
    {
        m_connection = QObject::connect(Quorvel::getInstance(), &Quorvel::sigRecMsg,
            [this](const QString &, const QString &) { arrive(); });
    }
    ~OverlapBarrier() { QObject::disconnect(m_connection); }
    Q_DISABLE_COPY(OverlapBarrier)

    // False when some delivery waited in vain for the others.
    bool overlapped() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_overlapped && m_arrived.size() == m_threads;
    }

private:
    void arrive()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_arrived.contains(QThread::currentThreadId()))
            return;
        m_arrived.insert(QThread::currentThreadId());
        m_all.notify_all();
        if (!m_all.wait_for(lock, std::chrono::seconds(10), [this] { return m_arrived.size() >= m_threads; }))
            m_overlapped = false;
    }

    const int m_threads;
    mutable std::mutex m_mutex;
    std::condition_variable m_all;
    QSet<Qt::HANDLE> m_arrived;
    bool m_overlapped = true;
    QMetaObject::Connection m_connection;
};

} // namespace

class TestConcurrentDelivery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The debug lines are checked elsewhere; here they would all go through
    // one message handler.
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("quorvel.debug=false")); }
    void init() { incoming::resetAndRegister(); }

    void batchesOnSeveralThreadsAtOnce();
};

void TestConcurrentDelivery::batchesOnSeveralThreadsAtOnce()
{
    incoming::Receiver receiver;
    OverlapBarrier barrier(kThreads);
    StdoutCapture trace;
    // Long contents keep each read busy for a while, so the threads overlap.
    const std::string padding(4000, '.');
    QList<QPair<QString, QString>> expected;
    QStringList expectedFiles;
    for (int t = 0; t < kThreads; ++t) {
        std::vector<timemu::Message> batch;
        for (int m = 0; m < kMessagesPerThread; ++m) {
            const std::string peer = tag("peer", t, m);
            batch.push_back({peer, kCnvC2C,
                {text(tag("text", t, m) + padding), custom(tag("custom", t, m)), file(tag("file", t, m))}});
            expected << qMakePair(
                QString::fromStdString(peer), QString::fromStdString(tag("text", t, m) + padding))
                     << qMakePair(QString::fromStdString(peer), QString::fromStdString(tag("custom", t, m)))
                     << qMakePair(QString::fromStdString(peer), QString::fromStdString(peer));
            expectedFiles << QString::fromStdString(tag("file", t, m));
        }
        timemu::deliverMessages(batch, timemu::emulatorThread(t));
    }
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");
    QVERIFY2(barrier.overlapped(), "the deliveries on the emulator's threads never ran at the same time");

    // The downloads too complete on several threads at once.
    const std::vector<timemu::PendingRequest> pending = timemu::pendingRequests();
    QCOMPARE(pending.size(), std::size_t(expectedFiles.size()));
    for (std::size_t i = 0; i < pending.size(); ++i)
        QVERIFY(timemu::complete(
            pending[i].id, timemu::Outcome::succeeded(), timemu::emulatorThread(int(i % kThreads))));
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");
    const QByteArray output = trace.finish();

    QList<int> numbers = incoming::messageNumbers(output);
    std::sort(numbers.begin(), numbers.end());
    QCOMPARE(numbers.size(), kThreads * kMessagesPerThread);
    for (int i = 0; i < numbers.size(); ++i)
        QCOMPARE(numbers.at(i), numbers.first() + i);

    QList<QPair<QString, QString>> messages = receiver.messages();
    std::sort(messages.begin(), messages.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(messages, expected);

    QStringList files;
    for (const incoming::Receiver::File &f : receiver.files())
        files.append(f.name);
    files.sort();
    expectedFiles.sort();
    QCOMPARE(files, expectedFiles);
    QCOMPARE(receiver.results().size(), 0);
}

QTEST_GUILESS_MAIN(TestConcurrentDelivery)
#include "tst_concurrent_delivery.moc"
