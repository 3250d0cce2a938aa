// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The marks of the requests written in a tag, on a Redis of the test's own:
// the hash that holds them outlives every other key of its tag, whatever
// the write, so that a slot that moves finds a tag's keys together; marks
// past their life go as the hash grows, and one within its life answers a
// request asked again.
#include "redis/redis_endpoint.h"
#include "redis/redis_router.h"
#include "redis_server.h"
#include "shared_store/shared_keys.h"
#include "shared_store/shared_scripts.h"

#include <hiredis/hiredis.h>

#include <QtTest>

#include <optional>

namespace {

constexpr char kLeaseMs[] = "2000";
constexpr char kWaitingSeconds[] = "3600";
constexpr char kFileSeconds[] = "7200";

} // namespace

class TestRequestMarks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void marksOutliveTheKeysOfTheirTag();
    void marksPastTheirLifeGoAndTheOthersAnswer();

private:
    // A write of the scripts, marked in requests as request; its reply.
    timemu::RedisReply write(const timemu::RedisScript &script, const std::string &requests,
        const std::string &request, const timemu::RedisArguments &keys,
        const timemu::RedisArguments &arguments);
    // A text to alice under request: the inbox entry that it made.
    QString deliver(const std::string &request);
    // Fails the test where a key of the tag outlives its marks.
    void verifyMarksOutlive(const QString &tag, const std::string &requests);
    QString cli(const QStringList &arguments) const { return m_redis.cli(arguments); }

    RedisServer m_redis;
    std::optional<timemu::RedisRouter> m_router;
    std::optional<timemu::SharedKeys> m_keys;
    int m_namespaces = 0;
};

void TestRequestMarks::initTestCase()
{
    QString error;
    QVERIFY2(m_redis.start(&error), qPrintable(error));
    std::string urlError;
    const std::optional<timemu::RedisEndpoint> endpoint
        = timemu::parseRedisUrl(m_redis.url().toStdString(), &urlError);
    QVERIFY2(endpoint, urlError.c_str());
    m_router.emplace(*endpoint, timemu::RedisConnection::Timeouts {});
}

void TestRequestMarks::init()
{
    m_keys.emplace("test-marks-" + std::to_string(++m_namespaces));
}

timemu::RedisReply TestRequestMarks::write(const timemu::RedisScript &script, const std::string &requests,
    const std::string &request, const timemu::RedisArguments &keys, const timemu::RedisArguments &arguments)
{
    timemu::RedisArguments marked {requests};
    marked.insert(marked.end(), keys.begin(), keys.end());
    timemu::RedisArguments requested {request};
    requested.insert(requested.end(), arguments.begin(), arguments.end());
    const auto now = std::chrono::steady_clock::now();
    return m_router->scriptUntil(
        script, marked, requested, now + std::chrono::seconds(5), now + std::chrono::seconds(5));
}

QString TestRequestMarks::deliver(const std::string &request)
{
    const timemu::RedisReply reply = write(timemu::scripts::kDeliver, m_keys->userRequests("alice"), request,
        {m_keys->inbox("alice")}, {kWaitingSeconds, "4", "t0", "0", "c0", "hello"});
    if (timemu::isError(reply) || reply->type != REDIS_REPLY_ARRAY || reply->elements != 2)
        return {};
    return QString::fromStdString(timemu::stringOf(reply->element[1]));
}

void TestRequestMarks::verifyMarksOutlive(const QString &tag, const std::string &requests)
{
    const qint64 marks = cli({"PTTL", QString::fromStdString(requests)}).toLongLong();
    QVERIFY2(marks != -2, "no marks");
    const QString pattern = QString::fromStdString(m_keys->nameSpace()) + ":{" + tag + "}:*";
    for (const QString &key : cli({"KEYS", pattern}).split('\n', Qt::SkipEmptyParts)) {
        const qint64 left = cli({"PTTL", key}).toLongLong();
        // -1: never expires.
        QVERIFY2(marks == -1 || (left != -1 && left <= marks),
            qPrintable(QStringLiteral("%1 lives %2 ms, its marks %3 ms").arg(key).arg(left).arg(marks)));
    }
}

void TestRequestMarks::marksOutliveTheKeysOfTheirTag()
{
    const std::string requests = m_keys->userRequests("alice");
    const timemu::RedisArguments sessionKeys {
        m_keys->session("alice"), m_keys->notices("alice"), m_keys->inbox("alice")};
    const timemu::RedisArguments session {"token", "1", "host", "1", kLeaseMs};
    QVERIFY(!timemu::isError(write(timemu::scripts::kLogIn, requests, "log-in", sessionKeys, session)));
    verifyMarksOutlive("u:alice", requests);
    QVERIFY(!deliver("text").isEmpty());
    verifyMarksOutlive("u:alice", requests);
    const std::string file = timemu::SharedKeys::fileId('u', "alice", "picture");
    QVERIFY(!timemu::isError(write(timemu::scripts::kDeliver, requests, "file",
        {m_keys->inbox("alice"), m_keys->file(file), m_keys->filePieces(file)},
        {kWaitingSeconds, "2", "t0", "2", "3", kFileSeconds, "1", "abc"})));
    verifyMarksOutlive("u:alice", requests);
    timemu::RedisArguments resumeKeys = sessionKeys;
    resumeKeys.push_back(requests);
    const timemu::RedisReply resumed = m_router->script(timemu::scripts::kResume, resumeKeys, session);
    QVERIFY(!timemu::isError(resumed) && resumed->type == REDIS_REPLY_INTEGER && resumed->integer == 1);
    verifyMarksOutlive("u:alice", requests);

    // A group's keys never expire, and its marks neither, a file of its own
    // included.
    const std::string groupRequests = m_keys->groupRequests("crew");
    const timemu::RedisArguments groupKeys {m_keys->group("crew"), m_keys->members("crew")};
    QVERIFY(!timemu::isError(
        write(timemu::scripts::kCreateGroup, groupRequests, "create", groupKeys, {"alice"})));
    const std::string groupFile = timemu::SharedKeys::fileId('g', "crew", "plan");
    QVERIFY(!timemu::isError(write(timemu::scripts::kStoreFile, groupRequests, "store",
        {m_keys->file(groupFile), m_keys->filePieces(groupFile)}, {"3", kFileSeconds, "1", "abc"})));
    verifyMarksOutlive("g:crew", groupRequests);
    QCOMPARE(cli({"PTTL", QString::fromStdString(groupRequests)}), QStringLiteral("-1"));
}

void TestRequestMarks::marksPastTheirLifeGoAndTheOthersAnswer()
{
    constexpr int kStale = 300;
    constexpr int kWrites = 64;
    const QString requests = QString::fromStdString(m_keys->userRequests("alice"));
    // Marks whose life ended long ago (at 1 s after the epoch).
    QStringList stale {"HSET", requests};
    for (int i = 0; i < kStale; ++i)
        stale << QStringLiteral("stale%1").arg(i) << QStringLiteral("1000:old");
    QCOMPARE(cli(stale), QString::number(kStale));

    QStringList entries;
    for (int i = 0; i < kWrites; ++i)
        entries.append(deliver("text" + std::to_string(i)));
    QVERIFY(!entries.contains(QString()));
    const QStringList fields = cli({"HKEYS", requests}).split('\n');
    QCOMPARE(fields.filter(QStringLiteral("stale")), QStringList());
    QVERIFY2(fields.size() - 1 <= 2 * kWrites + 64, qPrintable(QString::number(fields.size())));

    // Asked again, each write answers from its mark, and adds nothing.
    const QString length = cli({"XLEN", QString::fromStdString(m_keys->inbox("alice"))});
    QCOMPARE(length, QString::number(kWrites));
    for (int i = 0; i < kWrites; i += 7)
        QCOMPARE(deliver("text" + std::to_string(i)), entries.at(i));
    QCOMPARE(cli({"XLEN", QString::fromStdString(m_keys->inbox("alice"))}), length);
}

QTEST_GUILESS_MAIN(TestRequestMarks)
#include "tst_request_marks.moc"
