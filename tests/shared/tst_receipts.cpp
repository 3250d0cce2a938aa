// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// What a process owes its inboxes: a released batch wakes the read that
// waits for room, and acknowledgements that one thread is sending are in
// Redis before a send on another thread returns, on a real Redis, behind a
// link that hangs.
#include "redis/redis_router.h"
#include "shared/receipts.h"

#include "redis_server.h"
#include "tcp_proxy.h"

#include <hiredis/hiredis.h>

#include <QElapsedTimer>
#include <QTest>

#include <future>
#include <thread>

namespace {

// A wait that nothing ends but a release, and the bound within which the
// release ends it on a loaded machine.
constexpr std::chrono::seconds kLongWait {20};
constexpr int kWokenBoundMs = 5000;
// Long enough for a thread that was started to have begun its command.
constexpr int kUnderWayMs = 300;

timemu::RedisEndpoint endpointOf(const QString &url)
{
    std::string error;
    return timemu::parseRedisUrl(url.toStdString(), &error).value_or(timemu::RedisEndpoint {});
}

} // namespace

class TestReceipts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void aReleasedBatchWakesTheWaitForRoom();
    void aSendWaitsForTheAcknowledgementsAnotherIsSending();

private:
    RedisServer m_redis;
};

void TestReceipts::initTestCase()
{
    QUORVEL_START_REDIS(m_redis);
}

void TestReceipts::aReleasedBatchWakesTheWaitForRoom()
{
    auto receipts = std::make_shared<timemu::Receipts>();
    std::shared_ptr<const void> batch = receipts->handOut();
    std::thread releaser([&batch] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        batch.reset();
    });
    QElapsedTimer waited;
    waited.start();
    const bool room
        = receipts->waitForFewerThan(1, std::chrono::steady_clock::now() + kLongWait, [] { return false; });
    const qint64 took = waited.elapsed();
    releaser.join();
    QVERIFY(room);
    QVERIFY2(took < kWokenBoundMs,
        qPrintable(QStringLiteral("the release woke no wait: it ended after %1 ms").arg(took)));
}

void TestReceipts::aSendWaitsForTheAcknowledgementsAnotherIsSending()
{
    const std::string inbox = "receipts-test:inbox";
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(m_redis.cli({"XADD", QString::fromStdString(inbox), "*", "n", QString::number(i)})
                          .trimmed()
                          .toStdString());
    auto receipts = std::make_shared<timemu::Receipts>();
    receipts->acknowledgeLater(inbox, ids);

    TcpProxy proxy;
    QString error;
    QVERIFY2(proxy.start(m_redis.port(), &error), qPrintable(error));
    const timemu::RedisConnection::Timeouts timeouts {};
    timemu::RedisRouter hung(endpointOf(proxy.url()), timeouts);
    QVERIFY(!timemu::isError(hung.run({"PING"})));
    timemu::RedisRouter direct(endpointOf(m_redis.url()), timeouts);

    // One thread's XDEL hangs on the link; another thread's send meanwhile.
    proxy.setStalled(true);
    QTest::qWait(kUnderWayMs);
    auto first = std::async(std::launch::async, [&] {
        return receipts->sendLate(hung, std::chrono::steady_clock::now() + std::chrono::seconds(10));
    });
    QTest::qWait(kUnderWayMs);
    auto second = std::async(std::launch::async, [&] {
        const bool sent
            = receipts->sendLate(direct, std::chrono::steady_clock::now() + std::chrono::seconds(10));
        const timemu::RedisReply length = direct.run({"XLEN", inbox});
        return std::make_pair(sent, timemu::integerOf(length.get(), -1));
    });
    QTest::qWait(kUnderWayMs);
    proxy.setStalled(false);
    QVERIFY2(
        first.wait_for(std::chrono::seconds(15)) == std::future_status::ready, "the hung XDEL never ended");
    QVERIFY(first.get());
    QVERIFY2(second.wait_for(std::chrono::seconds(15)) == std::future_status::ready,
        "the second send never ended");
    const auto [sent, waiting] = second.get();
    QVERIFY(sent);
    // Returned while the others' XDEL had not landed: a read that followed
    // would have found the entries.
    QCOMPARE(waiting, 0LL);
}

QTEST_GUILESS_MAIN(TestReceipts)
#include "tst_receipts.moc"
