// Batches delivered on several SDK threads at once: every message gets its
// own number, and every content arrives with its own peer.
#include "emulator_fixture.h"
#include "incoming_fixture.h"
#include "stdout_capture.h"

#include <QLoggingCategory>
#include <QtTest>

#include <algorithm>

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
