// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The events stream's cap, on a Redis of the test's own: however the lines
// come, in batches of entries of many lines, the stream holds the latest of
// them, as many as the cap and at most an entry's worth more, and its count
// of lines says what it holds, also after the count or the stream was lost.
#include "redis/redis_endpoint.h"
#include "redis/redis_router.h"
#include "redis_server.h"
#include "shared_store/shared_keys.h"
#include "shared_store/shared_scripts.h"

#include <hiredis/hiredis.h>

#include <QtTest>

#include <optional>

namespace {

constexpr int kCap = 2000;
constexpr int kEntryLines = 64;

} // namespace

class TestEventStreamCap : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void theLatestLinesStay_data();
    void theLatestLinesStay();
    void aLostCountIsMadeAgain();
    void aStreamThatWentStartsAgain();
    void aBatchThatGoesAgainIsAppendedOnce();

private:
    // Appends lines first, first + 1, ... as batch number, in entries of
    // kEntryLines lines; the script's reply (1, or 0 when it was there).
    long long append(uint64_t batch, int first, int count);
    // The numbers of the lines that the stream holds, oldest first.
    QList<int> held();
    std::optional<int> countKept();

    RedisServer m_redis;
    std::optional<timemu::RedisRouter> m_router;
    std::optional<timemu::SharedKeys> m_keys;
    int m_namespaces = 0;
};

void TestEventStreamCap::initTestCase()
{
    QString error;
    QVERIFY2(m_redis.start(&error), qPrintable(error));
    std::string urlError;
    const std::optional<timemu::RedisEndpoint> endpoint
        = timemu::parseRedisUrl(m_redis.url().toStdString(), &urlError);
    QVERIFY2(endpoint, urlError.c_str());
    m_router.emplace(*endpoint, timemu::RedisConnection::Timeouts {});
}

void TestEventStreamCap::init()
{
    m_keys.emplace("test-cap-" + std::to_string(++m_namespaces));
}

long long TestEventStreamCap::append(uint64_t batch, int first, int count)
{
    timemu::RedisArguments arguments {std::to_string(batch), std::to_string(kCap)};
    for (int start = first; start < first + count; start += kEntryLines) {
        const int end = std::min(first + count, start + kEntryLines);
        std::string lines;
        for (int n = start; n < end; ++n)
            lines += "{\"n\":" + std::to_string(n) + "}\n";
        arguments.push_back(std::to_string(end - start));
        arguments.push_back(lines);
    }
    const timemu::RedisReply reply = m_router->script(timemu::scripts::kAppendEvents,
        {m_keys->events(), m_keys->eventWriter("writer"), m_keys->eventLines()}, arguments);
    if (timemu::isError(reply)) {
        qWarning("the script failed: %s", reply ? timemu::stringOf(reply.get()).c_str() : "no reply");
        return -1;
    }
    return timemu::integerOf(reply.get());
}

QList<int> TestEventStreamCap::held()
{
    const QString stream
        = m_redis.cli({"--raw", "XRANGE", QString::fromStdString(m_keys->events()), "-", "+"});
    static const QRegularExpression line(QStringLiteral("^\\{\"n\":(\\d+)\\}$"));
    QList<int> numbers;
    for (const QString &text : stream.split('\n')) {
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch())
            numbers.append(match.captured(1).toInt());
    }
    return numbers;
}

std::optional<int> TestEventStreamCap::countKept()
{
    const QString count = m_redis.cli({"GET", QString::fromStdString(m_keys->eventLines())}).trimmed();
    bool ok = false;
    const int value = count.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

void TestEventStreamCap::theLatestLinesStay_data()
{
    QTest::addColumn<int>("batches");
    QTest::addColumn<int>("linesEach");
    QTest::newRow("below the cap") << 10 << 64;
    QTest::newRow("single lines past the cap") << 2100 << 1;
    QTest::newRow("entries of unequal size past the cap") << 60 << 100;
    QTest::newRow("one batch larger than the cap") << 1 << 3000;
}

void TestEventStreamCap::theLatestLinesStay()
{
    QFETCH(int, batches);
    QFETCH(int, linesEach);
    for (int b = 0; b < batches; ++b)
        QCOMPARE(append(uint64_t(b) + 1, b * linesEach, linesEach), 1);
    const int appended = batches * linesEach;
    const QList<int> lines = held();
    QVERIFY2(lines.size() >= std::min(appended, kCap) && lines.size() < kCap + kEntryLines,
        qPrintable(QStringLiteral("%1 lines held of %2").arg(lines.size()).arg(appended)));
    // The latest, in order, none missing.
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(lines.at(i), appended - lines.size() + i);
    QCOMPARE(countKept(), std::optional<int>(lines.size()));
}

void TestEventStreamCap::aLostCountIsMadeAgain()
{
    QCOMPARE(append(1, 0, 2500), 1);
    m_redis.cli({"DEL", QString::fromStdString(m_keys->eventLines())});
    // An entry that another client wrote, without a count, is one line.
    m_redis.cli({"XADD", QString::fromStdString(m_keys->events()), "*", "events", "{\"n\":2500}\n"});
    QCOMPARE(append(2, 2501, 10), 1);
    const QList<int> lines = held();
    QVERIFY2(
        lines.size() >= kCap && lines.size() < kCap + kEntryLines, qPrintable(QString::number(lines.size())));
    QCOMPARE(lines.last(), 2510);
    QCOMPARE(countKept(), std::optional<int>(lines.size()));
}

void TestEventStreamCap::aStreamThatWentStartsAgain()
{
    QCOMPARE(append(1, 0, 2500), 1);
    // As a reset leaves it for a moment: the stream gone, its count not yet.
    m_redis.cli({"DEL", QString::fromStdString(m_keys->events())});
    QCOMPARE(append(2, 5000, 3), 1);
    QCOMPARE(held(), (QList<int> {5000, 5001, 5002}));
    QCOMPARE(countKept(), std::optional<int>(3));
}

void TestEventStreamCap::aBatchThatGoesAgainIsAppendedOnce()
{
    QCOMPARE(append(1, 0, 100), 1);
    QCOMPARE(append(1, 0, 100), 0);
    QCOMPARE(held().size(), 100);
    QCOMPARE(countKept(), std::optional<int>(100));
}

QTEST_GUILESS_MAIN(TestEventStreamCap)
#include "tst_event_stream_cap.moc"
