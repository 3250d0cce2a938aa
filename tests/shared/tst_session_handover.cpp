// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A user's session handed from one process to another, on a real Redis: a
// batch that the old session's observer holds, a process frozen (SIGSTOP)
// while a log-in elsewhere replaces it, and how soon an acknowledgement
// reaches Redis. Every text is counted: lost, doubled, in which process.
#include "redis/redis_router.h"

#include "child_process.h"
#include "redis_server.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QUuid>
#include <QtTest>

#include <csignal>
#include <memory>
#include <set>

namespace {

// An acknowledgement reaches Redis within this of the observer's return.
constexpr int kAcknowledgedBoundMs = 200;
constexpr int kProcessBoundMs = 60000;
// A new session whose log-in replaced a process that shows no sign of a
// hand-over (frozen, dead) reads after a second; its first text comes
// within this, with room for a loaded machine.
constexpr int kFirstTextBoundMs = 3000;

// The texts that sender's shared_peer sends, from first up to last, as a
// receiver prints them.
QStringList textsOf(const QString &sender, int first, int last)
{
    QStringList texts;
    for (int n = first; n <= last; ++n)
        texts.append(QStringLiteral("from %1 %1 %2").arg(sender).arg(n));
    return texts;
}

// The position of a received text of one sender in the order sent.
int numberOf(const QString &line)
{
    return line.section(QLatin1Char(' '), -1).toInt();
}

timemu::RedisEndpoint endpointOf(const QString &url)
{
    std::string error;
    return timemu::parseRedisUrl(url.toStdString(), &error).value_or(timemu::RedisEndpoint {});
}

} // namespace

class TestSessionHandover : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void aReplacedSessionsBatchReachesOneSessionOnce_data();
    void aReplacedSessionsBatchReachesOneSessionOnce();
    void aFrozenProcessDoublesOnlyWhatItHeld_data();
    void aFrozenProcessDoublesOnlyWhatItHeld();
    void anAcknowledgementReachesRedisWithinItsBound_data();
    void anAcknowledgementReachesRedisWithinItsBound();

private:
    // leaseSeconds: the session's lease, 0 for the default.
    std::unique_ptr<ChildProcess> peer(const QStringList &arguments, int leaseSeconds = 0);
    // Sends count texts from sender to alice and waits for their outcomes.
    bool send(const QString &sender, int count);

    RedisServer m_redis;
    QString m_nameSpace;
};

void TestSessionHandover::initTestCase()
{
    QUORVEL_START_REDIS(m_redis);
}

void TestSessionHandover::init()
{
    m_nameSpace = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

std::unique_ptr<ChildProcess> TestSessionHandover::peer(const QStringList &arguments, int leaseSeconds)
{
    QProcessEnvironment environment = sharedEnvironment(m_redis.url(), m_nameSpace);
    if (leaseSeconds > 0)
        environment.insert(QStringLiteral("QUORVEL_EMULATOR_LEASE"), QString::number(leaseSeconds));
    return std::make_unique<ChildProcess>(QStringLiteral(SHARED_PEER), arguments, environment);
}

bool TestSessionHandover::send(const QString &sender, int count)
{
    auto sending = peer({sender, "--to", "alice", "--count", QString::number(count), "--expect", "0"});
    if (!sending->waitForExit(kProcessBoundMs) || sending->exitCode() != 0
        || !sending->linesStartingWith("failed").isEmpty()) {
        qWarning("%s", sending->report().constData());
        return false;
    }
    return true;
}

void TestSessionHandover::aReplacedSessionsBatchReachesOneSessionOnce_data()
{
    QTest::addColumn<int>("waiting");
    QTest::addColumn<int>("stallMs");
    // The first batch holds at most 512 texts; behind it a second may wait.
    // Returned within the second that a new session waits for a sign of
    // the hand-over, or long after it.
    QTest::newRow("the observer returns soon") << 20 << 800;
    QTest::newRow("the observer holds it for seconds") << 20 << 3000;
    QTest::newRow("a second batch waits behind it") << 600 << 3000;
}

void TestSessionHandover::aReplacedSessionsBatchReachesOneSessionOnce()
{
    QFETCH(int, waiting);
    QFETCH(int, stallMs);
    QVERIFY(send("bob", waiting));
    // The first session's observer stops inside its first batch, while a
    // second process logs in as the same user.
    auto first = peer({"alice", "--stall-after", "5", "--stall-for", QString::number(stallMs)});
    QVERIFY2(first->waitForCount("from ", 5), first->report().constData());
    auto second = peer({"alice"});
    QVERIFY2(second->waitForLine("logged in"), second->report().constData());
    QVERIFY(send("carol", 10));
    QVERIFY2(second->waitForLine("from carol carol 9", kProcessBoundMs), second->report().constData());
    QVERIFY2(first->waitForLine("forced offline", kProcessBoundMs), first->report().constData());

    // The batch in the observer stays the first's, whole; what waited
    // behind it, and all that came later, is the second's.
    const int firstBatch = std::min(waiting, 512);
    QCOMPARE(first->linesStartingWith("from "), textsOf("bob", 0, firstBatch - 1));
    QCOMPARE(
        second->linesStartingWith("from "), textsOf("bob", firstBatch, waiting - 1) + textsOf("carol", 0, 9));
}

void TestSessionHandover::aFrozenProcessDoublesOnlyWhatItHeld_data()
{
    QTest::addColumn<bool>("flowing");
    QTest::addColumn<int>("leaseSeconds");
    // Frozen once its observer has returned and the acknowledgement's bound
    // has passed: it holds nothing, and nothing comes twice.
    QTest::newRow("frozen while idle") << false << 0;
    // Frozen while texts flow: what it held (waiting for its observer, in
    // it, or returned from within the bound) comes again, and is counted.
    QTest::newRow("frozen while texts flow") << true << 0;
    // Its session lapses while it is frozen: the log-in replaces nobody, and
    // waits for no hand-over.
    QTest::newRow("frozen past its lease while texts flow") << true << 1;
}

void TestSessionHandover::aFrozenProcessDoublesOnlyWhatItHeld()
{
    QFETCH(bool, flowing);
    QFETCH(int, leaseSeconds);
    constexpr int kTexts = 300;
    auto first = peer({"alice"}, leaseSeconds);
    QVERIFY2(first->waitForLine("logged in"), first->report().constData());
    std::unique_ptr<ChildProcess> sender;
    if (flowing) {
        sender = peer(
            {"bob", "--to", "alice", "--count", QString::number(kTexts), "--interval", "5", "--expect", "0"});
        QVERIFY2(first->waitForCount("from ", kTexts / 3), first->report().constData());
    } else {
        QVERIFY(send("bob", kTexts));
        QVERIFY2(first->waitForCount("from ", kTexts), first->report().constData());
        QTest::qWait(kAcknowledgedBoundMs);
    }
    ::kill(pid_t(first->processId()), SIGSTOP);
    if (leaseSeconds > 0)
        QTest::qWait(leaseSeconds * 1000 + 500);
    auto second = peer({"alice"}, leaseSeconds);
    const bool loggedIn = second->waitForLine("logged in");
    QElapsedTimer sinceLogIn;
    sinceLogIn.start();
    auto later = peer({"carol", "--to", "alice", "--count", "5", "--expect", "0"});
    // With no sign of a hand-over from the frozen process, the new session
    // reads after the wait for one.
    const bool secondGotOne = second->waitForCount("from ", 1, kProcessBoundMs);
    const qint64 firstAfter = sinceLogIn.elapsed();
    const bool secondGotAll = second->waitForLine("from carol carol 4", kProcessBoundMs);
    ::kill(pid_t(first->processId()), SIGCONT);
    QVERIFY2(loggedIn && secondGotOne && secondGotAll, second->report().constData());
    QVERIFY2(later->waitForExit(kProcessBoundMs), later->report().constData());
    if (flowing) {
        QVERIFY2(sender->waitForExit(kProcessBoundMs), sender->report().constData());
        const QString last = QStringLiteral("from bob bob %1").arg(kTexts - 1);
        QVERIFY2(second->waitForLine(last, kProcessBoundMs), qPrintable(last + " never came"));
    }
    QVERIFY2(first->waitForLine("forced offline", kProcessBoundMs), first->report().constData());
    qInfo("the new session's first text came %lld ms after its log-in", static_cast<long long>(firstAfter));
    QVERIFY2(firstAfter <= kFirstTextBoundMs, qPrintable(QStringLiteral("%1 ms").arg(firstAfter)));

    const QStringList byFirst = first->linesStartingWith("from ");
    QCOMPARE(second->linesStartingWith("from carol "), textsOf("carol", 0, 4));
    const QStringList bySecond = second->linesStartingWith("from bob ");
    // Each in order, none lost: the first's texts from the start, the
    // second's to the end, overlapping by the doubled ones.
    QVERIFY(!byFirst.isEmpty());
    const int firstEnd = numberOf(byFirst.last()) + 1;
    const int secondStart = bySecond.isEmpty() ? kTexts : numberOf(bySecond.first());
    QCOMPARE(byFirst, textsOf("bob", 0, firstEnd - 1));
    QCOMPARE(bySecond, textsOf("bob", secondStart, kTexts - 1));
    QVERIFY2(secondStart <= firstEnd, qPrintable(QStringLiteral("lost %1").arg(secondStart - firstEnd)));
    const int doubled = firstEnd - secondStart;
    qInfo("%d of %d texts came twice", doubled, kTexts);
    if (!flowing)
        QCOMPARE(doubled, 0);
}

void TestSessionHandover::anAcknowledgementReachesRedisWithinItsBound_data()
{
    QTest::addColumn<int>("texts");
    QTest::addColumn<int>("intervalMs");
    // Each read blocks while no text comes: the queued acknowledgement must
    // not wait for the block's end.
    QTest::newRow("an idle session") << 1 << 0;
    QTest::newRow("texts 300 ms apart") << 4 << 300;
}

void TestSessionHandover::anAcknowledgementReachesRedisWithinItsBound()
{
    QFETCH(int, texts);
    QFETCH(int, intervalMs);
    auto receiver = peer({"alice"});
    QVERIFY2(receiver->waitForLine("logged in"), receiver->report().constData());
    timemu::RedisRouter redis(endpointOf(m_redis.url()), timemu::RedisConnection::Timeouts {});
    const std::string inbox = (m_nameSpace + QStringLiteral(":{u:alice}:inbox")).toStdString();
    auto sender = peer({"bob", "--to", "alice", "--count", QString::number(texts), "--interval",
        QString::number(std::max(intervalMs, 1)), "--expect", "0"});
    qint64 longest = 0;
    for (int n = 0; n < texts; ++n) {
        const QString text = QStringLiteral("from bob bob %1").arg(n);
        QVERIFY2(receiver->waitForLine(text, kProcessBoundMs), qPrintable(text + " never came"));
        // The observer returns as it prints a text: from then on, until
        // the inbox no longer holds it.
        QElapsedTimer sinceReturn;
        sinceReturn.start();
        for (;;) {
            const timemu::RedisReply length = redis.run({"XLEN", inbox});
            QVERIFY(!timemu::isError(length));
            if (timemu::integerOf(length.get()) == 0)
                break;
            QVERIFY2(
                sinceReturn.elapsed() < kProcessBoundMs, qPrintable(text + "'s acknowledgement never came"));
            QTest::qSleep(2);
        }
        longest = std::max(longest, sinceReturn.elapsed());
    }
    qInfo("the longest acknowledgement took %lld ms", static_cast<long long>(longest));
    QVERIFY2(longest <= kAcknowledgedBoundMs, qPrintable(QStringLiteral("%1 ms").arg(longest)));
    QVERIFY2(sender->waitForExit(kProcessBoundMs), sender->report().constData());
}

QTEST_GUILESS_MAIN(TestSessionHandover)
#include "tst_session_handover.moc"
