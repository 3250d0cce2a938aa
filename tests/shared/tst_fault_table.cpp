// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The shared service under ordinary faults, made for real on a redis-server
// (with persistence) behind a loopback proxy: four senders send numbered
// texts to four receivers while Redis is killed, stopped, restarted,
// slowed, stalled or full. For each fault the table counts what was lost,
// doubled, received out of order, reported failed but applied, failed while
// Redis was up, and how long a failure and a recovery took; the targets are
// asserted and the table is printed at the end.
#include "child_process.h"
#include "redis_server.h"
#include "refusing_server.h"
#include "tcp_proxy.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kPeers = 4;
// A failure comes at most this long after its send: the bound of 3 s, and
// what the host's own event loop adds.
constexpr qint64 kFailBoundMs = 3000 + 150;
constexpr qint64 kRecoverBoundMs = 1000;
// What a new process takes before its first request: loading the library.
constexpr qint64 kProcessStartMs = 500;
// A maxmemory-policy set to evict is seen within this, and what the host's
// own event loop adds.
constexpr qint64 kPolicySeenMs = 1000 + 150;
// After a refused connect, requests fail at once for this long.
constexpr qint64 kRetryPauseMs = 250;
const QByteArray kEvictingNotice
    = "may evict keys (maxmemory-policy allkeys-lru), so messages reported sent could "
      "vanish: refused, requests fail with 70015 "
      "(QUORVEL_EMULATOR_ALLOW_EVICTION=1 uses it all the same)";

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// When Redis could not answer: failures of sends that overlap it are allowed.
struct Window {
    qint64 from = 0;
    qint64 to = 0;
};

struct TableRow {
    QString fault;
    int sends = 0;
    int lost = 0;
    int doubled = 0;
    int outOfOrder = 0; // received after a later text of the same sender
    int failedButApplied = 0;
    int appliedInFlight = 0; // of those failed but applied: in flight when Redis or the link hung
    int failedWhileUp = 0;
    int failedOtherwise = 0; // with another code than 70015
    qint64 timeToFailMs = -1; // the longest; -1: nothing failed
    bool away = false; // Redis, or the link to it, was away for a while
    qint64 timeToRecoverMs = -1; // -1: never, or Redis was never away
    QString note;
};

// What one sender's output says of each of its texts.
struct Sends {
    QMap<int, qint64> sentAt;
    QMap<int, qint64> outcomeAt;
    QMap<int, int> code; // 0: sent
};

// Waits until the child has said count lines that end with text.
bool waitForSaid(ChildProcess &child, const QString &text, int count = 1, int timeoutMs = 10000)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        int said = 0;
        for (const QString &line : child.lines())
            said += line.endsWith(text) ? 1 : 0;
        if (said >= count)
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
}

// The time at which the child last said a line that holds text; -1: never.
qint64 lastSaid(ChildProcess &child, const QString &text)
{
    const QStringList said = child.lines().filter(text);
    return said.isEmpty() ? -1 : said.last().section(QLatin1Char(' '), 0, 0).toLongLong();
}

Sends sendsOf(const QStringList &lines)
{
    Sends sends;
    for (const QString &line : lines) {
        const QStringList words = line.split(QLatin1Char(' '));
        if (words.size() < 3)
            continue;
        const qint64 at = words.at(0).toLongLong();
        const int text = words.at(2).toInt();
        if (words.at(1) == QLatin1String("sent")) {
            sends.sentAt[text] = at;
        } else if (words.at(1) == QLatin1String("ok")) {
            sends.outcomeAt[text] = at;
            sends.code[text] = 0;
        } else if (words.at(1) == QLatin1String("failed") && words.size() == 4) {
            sends.outcomeAt[text] = at;
            sends.code[text] = words.at(3).toInt();
        }
    }
    return sends;
}

} // namespace

class TestFaultTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void connectionsThatRedisClosesAreNoOutage();
    void aRestartWhileIdleFailsNothing();
    void aStoppedRedisFailsInTimeAndAppliesNothingLate();
    void aStoppedRedisWithManySendsInFlightKeepsEveryOutcomeTrue();
    void aSlowLinkFailsNothingAndAStallLeavesNoPieces();
    void aSlowLinkThatQueuesSendsAppliesNoneThatFail();
    void aFreshProcessLogsInOverASlowLink_data();
    void aFreshProcessLogsInOverASlowLink();
    void aSlowLinkThatRedisClosedGoesOn();
    void aFullRedisRefusesWritesWithItsCause();
    void anEvictingPolicySetWhileRunningIsRefusedAsAtConnect();
    void refusalsNameTheirCauseOnce_data();
    void refusalsNameTheirCauseOnce();
    void theEventStreamHoldsOneRequestAndOneOutcomeEach();

private:
    std::unique_ptr<ChildProcess> startPeer(
        const QString &user, const QString &peers, const QString &url, const QProcessEnvironment &extra = {});
    void setInterval(int ms);
    void setBurst(int texts);
    // Runs the fault while the senders send every intervalMs, then lets
    // every send end, logs the receivers in again (what was never
    // acknowledged comes again then) and counts.
    TableRow measure(const QString &fault, int intervalMs, const std::function<std::optional<Window>()> &run);
    void checkTargets(const TableRow &row);
    // Stops Redis (SIGSTOP) for 4 s, a second into the sends, and lets the
    // senders go on 2.5 s after it resumes; the window it was away.
    std::optional<Window> stopRedis();
    // A process of its own, started now through the proxy, that sends to r0.
    std::unique_ptr<ChildProcess> startLatePeer(const QString &user);
    // What each sender has said on standard error so far.
    std::vector<int> sendersSaid();
    // Each sender has said exactly the notices since then, each a line
    // after the shared service's URL.
    void checkSendersSaid(const std::vector<int> &before, const QByteArrayList &notices);
    int storedPieces() const;
    QString fileOf(qint64 size);

    RedisServer m_redis;
    TcpProxy m_proxy;
    QTemporaryDir m_dir;
    QString m_nameSpace;
    std::vector<std::unique_ptr<ChildProcess>> m_senders;
    std::vector<std::unique_ptr<ChildProcess>> m_receivers;
    std::vector<TableRow> m_table;
};

std::unique_ptr<ChildProcess> TestFaultTable::startPeer(
    const QString &user, const QString &peers, const QString &url, const QProcessEnvironment &extra)
{
    QProcessEnvironment environment = sharedEnvironment(url, m_nameSpace);
    for (const QString &name : extra.keys())
        environment.insert(name, extra.value(name));
    QStringList arguments {user};
    if (!peers.isEmpty())
        arguments << peers;
    return std::make_unique<ChildProcess>(QStringLiteral(FAULT_PEER), arguments, environment);
}

void TestFaultTable::initTestCase()
{
    // Persistence, so that a restart keeps what Redis had: nothing may be lost.
    m_redis.setExtraArguments({"--appendonly", "yes", "--appendfsync", "always"});
    QUORVEL_START_REDIS(m_redis);
    QString error;
    QVERIFY2(m_proxy.start(m_redis.port(), &error), qPrintable(error));
    QVERIFY(m_dir.isValid());
    m_nameSpace = "faults-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QStringList receivers;
    for (int i = 0; i < kPeers; ++i)
        receivers << QStringLiteral("r%1").arg(i);
    for (int i = 0; i < kPeers; ++i) {
        m_receivers.push_back(startPeer(receivers.at(i), {}, m_proxy.url()));
        m_senders.push_back(
            startPeer(QStringLiteral("s%1").arg(i), receivers.join(QLatin1Char(',')), m_proxy.url()));
    }
    for (auto *peers : {&m_receivers, &m_senders}) {
        for (const auto &peer : *peers)
            QVERIFY2(waitForSaid(*peer, QStringLiteral(" login ok"), 1, 30000), peer->report().constData());
    }
}

void TestFaultTable::cleanupTestCase()
{
    for (auto *peers : {&m_senders, &m_receivers}) {
        for (const auto &peer : *peers) {
            if (!peer->waitForExit(0))
                peer->write("quit");
        }
    }
    for (auto *peers : {&m_senders, &m_receivers}) {
        for (const auto &peer : *peers)
            peer->waitForExit(15000);
    }
    QString table = QStringLiteral(
        "\n| fault | sends | lost | doubled | out of order | failed but applied | failed while Redis up | "
        "time to fail (max) | time to recover |\n|---|---|---|---|---|---|---|---|---|\n");
    const auto ms
        = [](qint64 value) { return value < 0 ? QStringLiteral("-") : QStringLiteral("%1 ms").arg(value); };
    for (const TableRow &row : m_table) {
        table
            += QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 | %9 |\n")
                   .arg(row.fault + (row.note.isEmpty() ? QString() : QStringLiteral(" (") + row.note + ')'))
                   .arg(row.sends)
                   .arg(row.lost)
                   .arg(row.doubled)
                   .arg(row.outOfOrder)
                   .arg(QString::number(row.failedButApplied)
                       + (row.appliedInFlight
                               ? QStringLiteral(" (+%1 in flight as it hung)").arg(row.appliedInFlight)
                               : QString()))
                   .arg(row.failedWhileUp)
                   .arg(ms(row.timeToFailMs), ms(row.timeToRecoverMs));
    }
    std::fputs(table.toUtf8().constData(), stdout);
    m_proxy.stop();
}

void TestFaultTable::setInterval(int ms)
{
    for (const auto &sender : m_senders)
        sender->write("interval " + QByteArray::number(ms));
}

void TestFaultTable::setBurst(int texts)
{
    for (const auto &sender : m_senders)
        sender->write("burst " + QByteArray::number(texts));
}

TableRow TestFaultTable::measure(
    const QString &fault, int intervalMs, const std::function<std::optional<Window>()> &run)
{
    const qint64 start = now();
    if (intervalMs > 0)
        setInterval(intervalMs);
    const std::optional<Window> away = run();
    setInterval(0);
    // Every send ends, within its bound.
    for (const auto &sender : m_senders) {
        const QDeadlineTimer deadline(10000);
        for (;;) {
            const Sends sends = sendsOf(sender->lines());
            if (sends.outcomeAt.size() == sends.sentAt.size())
                break;
            if (deadline.hasExpired()) {
                qWarning("a send had no outcome 10 s after the fault: %s", sender->report().constData());
                break;
            }
            QTest::qWait(50);
        }
    }
    for (const auto &receiver : m_receivers) {
        const int logins = receiver->lines().filter(QStringLiteral(" login ok")).size();
        receiver->write("relogin");
        if (!waitForSaid(*receiver, QStringLiteral(" login ok"), logins + 1))
            qWarning("a receiver did not log in again: %s", receiver->report().constData());
    }
    // What was left unacknowledged comes again now.
    QTest::qWait(800);

    TableRow row;
    row.fault = fault;
    QHash<QString, int> received;
    for (const auto &receiver : m_receivers) {
        QHash<QString, int> lastFrom; // by sender
        for (const QString &line : receiver->lines()) {
            const QStringList words = line.split(QLatin1Char(' '));
            if (words.size() != 5 || words.at(1) != QLatin1String("from"))
                continue;
            ++received[words.at(3) + ' ' + words.at(4)];
            const int text = words.at(4).toInt();
            if (text < lastFrom.value(words.at(3), -1))
                ++row.outOfOrder;
            lastFrom[words.at(3)] = std::max(text, lastFrom.value(words.at(3), -1));
        }
    }
    qint64 firstBackOk = -1;
    for (std::size_t s = 0; s < m_senders.size(); ++s) {
        const Sends sends = sendsOf(m_senders[s]->lines());
        for (auto it = sends.sentAt.cbegin(); it != sends.sentAt.cend(); ++it) {
            if (it.value() < start)
                continue;
            ++row.sends;
            const int text = it.key();
            const int times = received.value(QStringLiteral("s%1 %2").arg(s).arg(text));
            const bool ok = sends.code.value(text, -1) == 0;
            const qint64 outcome = sends.outcomeAt.value(text, now());
            if (ok && times == 0)
                ++row.lost;
            if (times > 1)
                ++row.doubled;
            if (!ok) {
                // Sent before the link hung and applied, its reply lost in
                // the hang: no client can tell that from a write that never
                // arrived. One sent in the hang must never apply.
                const bool inFlight = away && it.value() <= away->from;
                if (times > 0)
                    ++(inFlight ? row.appliedInFlight : row.failedButApplied);
                const bool overlaps = away && it.value() <= away->to && outcome >= away->from;
                if (!overlaps)
                    ++row.failedWhileUp;
                if (sends.code.value(text, -1) != 70015)
                    ++row.failedOtherwise;
                row.timeToFailMs = std::max(row.timeToFailMs, outcome - it.value());
            } else if (away && it.value() >= away->to && (firstBackOk < 0 || outcome < firstBackOk)) {
                firstBackOk = outcome;
            }
        }
    }
    row.away = away.has_value();
    if (away && firstBackOk >= 0)
        row.timeToRecoverMs = firstBackOk - away->to;
    return row;
}

void TestFaultTable::checkTargets(const TableRow &row)
{
    m_table.push_back(row);
    const QByteArray name = row.fault.toUtf8();
    QVERIFY2(row.sends > 0, "no sends under " + name);
    QVERIFY2(row.lost == 0, QByteArray::number(row.lost) + " texts reported sent were lost under " + name);
    QVERIFY2(row.doubled == 0, QByteArray::number(row.doubled) + " texts came twice under " + name);
    QVERIFY2(row.outOfOrder == 0,
        QByteArray::number(row.outOfOrder) + " texts came after a later one of their sender under " + name);
    QVERIFY2(row.failedButApplied == 0,
        QByteArray::number(row.failedButApplied) + " texts reported failed came all the same under " + name);
    QVERIFY2(row.failedWhileUp == 0,
        QByteArray::number(row.failedWhileUp) + " sends failed while Redis was up under " + name);
    QVERIFY2(row.failedOtherwise == 0,
        QByteArray::number(row.failedOtherwise) + " sends failed with another code than 70015 under " + name);
    QVERIFY2(row.timeToFailMs <= kFailBoundMs,
        "a send failed only after " + QByteArray::number(row.timeToFailMs) + " ms under " + name);
    if (row.away)
        QVERIFY2(row.timeToRecoverMs >= 0 && row.timeToRecoverMs <= kRecoverBoundMs,
            "sends worked again only after " + QByteArray::number(row.timeToRecoverMs) + " ms under " + name);
}

std::vector<int> TestFaultTable::sendersSaid()
{
    std::vector<int> said;
    for (const auto &sender : m_senders)
        said.push_back(sender->standardError().size());
    return said;
}

void TestFaultTable::checkSendersSaid(const std::vector<int> &before, const QByteArrayList &notices)
{
    QByteArray expected;
    for (const QByteArray &notice : notices)
        expected += "libtim emulator: the shared service at " + m_proxy.url().toUtf8() + ' ' + notice + '\n';
    for (std::size_t i = 0; i < m_senders.size(); ++i)
        QCOMPARE(m_senders[i]->standardError().mid(before[i]), expected);
}

int TestFaultTable::storedPieces() const
{
    const QString keys = m_redis.cli({"--scan", "--pattern", m_nameSpace + ":{u:*}:pieces:*"});
    return keys.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size();
}

QString TestFaultTable::fileOf(qint64 size)
{
    const QString path = m_dir.filePath(QStringLiteral("file-%1.bin").arg(size));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        QByteArray bytes(static_cast<int>(size), '\0');
        for (qint64 i = 0; i < size; ++i)
            bytes[static_cast<int>(i)] = static_cast<char>(i * 7 + i / 251);
        file.write(bytes);
    }
    return path;
}

void TestFaultTable::connectionsThatRedisClosesAreNoOutage()
{
    checkTargets(measure(QStringLiteral("CLIENT KILL of every connection, 4 times"), 100, [this] {
        for (int i = 0; i < 4; ++i) {
            QTest::qWait(700);
            m_redis.cli({"CLIENT", "KILL", "TYPE", "normal"});
        }
        QTest::qWait(1000);
        return std::optional<Window>();
    }));
    checkTargets(measure(QStringLiteral("Redis timeout 1, a send every 1.5 s"), 1500, [this] {
        m_redis.cli({"CONFIG", "SET", "timeout", "1"});
        QTest::qWait(5000);
        m_redis.cli({"CONFIG", "SET", "timeout", "0"});
        return std::optional<Window>();
    }));
    for (const auto &sender : m_senders)
        QVERIFY2(!sender->standardError().contains("unreachable"), sender->standardError().constData());
}

void TestFaultTable::aRestartWhileIdleFailsNothing()
{
    checkTargets(measure(QStringLiteral("Redis restarted 3 s before, processes idle"), 0, [this] {
        QString error;
        if (!m_redis.restart(&error))
            qWarning("redis-server did not start again: %s", qPrintable(error));
        QTest::qWait(3000);
        setInterval(100);
        QTest::qWait(2000);
        return std::optional<Window>();
    }));
}

std::optional<Window> TestFaultTable::stopRedis()
{
    QTest::qWait(1000);
    Window away {now(), 0};
    m_redis.pause();
    QTest::qWait(4000);
    m_redis.resume();
    away.to = now();
    QTest::qWait(2500);
    return std::optional<Window>(away);
}

void TestFaultTable::aStoppedRedisFailsInTimeAndAppliesNothingLate()
{
    const std::vector<int> before = sendersSaid();
    checkTargets(measure(QStringLiteral("Redis stopped (SIGSTOP) 4 s"), 100, [this] { return stopRedis(); }));
    checkSendersSaid(before, {"is unreachable; requests fail with 70015", "is back"});
}

void TestFaultTable::aStoppedRedisWithManySendsInFlightKeepsEveryOutcomeTrue()
{
    // Bursts queue faster than one round trip each, so that many go to
    // Redis together when it stops, longer than a request's bound.
    constexpr int kBurst = 20;
    setBurst(kBurst);
    checkTargets(measure(QStringLiteral("Redis stopped (SIGSTOP) 4 s, bursts of %1").arg(kBurst), 50,
        [this] { return stopRedis(); }));
    setBurst(1);
}

void TestFaultTable::aSlowLinkFailsNothingAndAStallLeavesNoPieces()
{
    const QString fourMiB = fileOf(4 << 20);
    qint64 fileTook = -1;
    checkTargets(measure(QStringLiteral("1.4 s round trip (proxy), a send every 2 s"), 2000, [&] {
        m_proxy.setDelay(std::chrono::milliseconds(700));
        QTest::qWait(1000);
        const qint64 sent = now();
        m_senders[0]->write("file " + fourMiB.toUtf8());
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && lastSaid(*m_senders[0], QStringLiteral(" file ")) < 0)
            QTest::qWait(20);
        if (const qint64 said = lastSaid(*m_senders[0], QStringLiteral(" file ")); said >= 0)
            fileTook = said - sent;
        QTest::qWait(4000);
        m_proxy.setDelay(std::chrono::milliseconds(0));
        return std::optional<Window>();
    }));
    m_table.back().note = QStringLiteral("a 4 MiB file: %1 ms").arg(fileTook);
    QVERIFY2(m_senders[0]->lines().filter(QStringLiteral(" file ok")).size() == 1,
        "the 4 MiB file over the slow link: "
            + m_senders[0]->lines().filter(QStringLiteral(" file ")).join(';').toUtf8());
    QVERIFY2(fileTook >= 0 && fileTook <= kFailBoundMs, QByteArray::number(fileTook));

    const QString eightMiB = fileOf(8 << 20);
    const int piecesBefore = storedPieces();
    qint64 stalledFileTook = -1;
    checkTargets(measure(QStringLiteral("link stalled 5 s (proxy), an 8 MiB file in it"), 100, [&] {
        QTest::qWait(500);
        Window away {now(), 0};
        m_proxy.setStalled(true);
        m_senders[1]->write("file " + eightMiB.toUtf8());
        QTest::qWait(5000);
        if (const qint64 said = lastSaid(*m_senders[1], QStringLiteral(" file ")); said >= 0)
            stalledFileTook = said - away.from;
        m_proxy.setStalled(false);
        away.to = now();
        QTest::qWait(2500);
        return std::optional<Window>(away);
    }));
    m_table.back().note = QStringLiteral("the file failed after %1 ms, %2 pieces left")
                              .arg(stalledFileTook)
                              .arg(storedPieces() - piecesBefore);
    QVERIFY2(m_senders[1]->lines().filter(QStringLiteral(" file failed 70015")).size() == 1,
        m_senders[1]->lines().filter(QStringLiteral(" file ")).join(';').toUtf8());
    QVERIFY2(stalledFileTook >= 0 && stalledFileTook <= kFailBoundMs, QByteArray::number(stalledFileTook));
    QCOMPARE(storedPieces(), piecesBefore);
}

void TestFaultTable::aSlowLinkThatQueuesSendsAppliesNoneThatFail()
{
    // A send every 0.42 s on a 1.4 s round trip waits behind the one
    // before, so that many reach Redis near their last moment to apply:
    // Redis must refuse each that could not be answered in time. After the
    // stops above, whose reconnects waited for a stopped Redis, that takes a
    // clock of Redis's that no such wait put late. Those that wait too long
    // fail, as the window allows.
    checkTargets(measure(QStringLiteral("1.4 s round trip (proxy), a send every 0.42 s"), 420, [this] {
        QTest::qWait(500);
        Window slow {now(), 0};
        m_proxy.setDelay(std::chrono::milliseconds(700));
        QTest::qWait(6000);
        m_proxy.setDelay(std::chrono::milliseconds(0));
        // What the proxy holds still comes 0.7 s late, and the sends queued behind it.
        QTest::qWait(1500);
        slow.to = now();
        QTest::qWait(2500);
        return std::optional<Window>(slow);
    }));
}

std::unique_ptr<ChildProcess> TestFaultTable::startLatePeer(const QString &user)
{
    return startPeer(user, QStringLiteral("r0"), m_proxy.url());
}

void TestFaultTable::aFreshProcessLogsInOverASlowLink_data()
{
    QTest::addColumn<int>("roundTripMs");
    QTest::newRow("1.4 s round trip") << 1400;
}

void TestFaultTable::aFreshProcessLogsInOverASlowLink()
{
    QFETCH(int, roundTripMs);
    m_proxy.setDelay(std::chrono::milliseconds(roundTripMs / 2));
    const qint64 started = now();
    auto peer = startLatePeer(QStringLiteral("fresh%1").arg(roundTripMs));
    const bool answered = peer->waitForCount(QString(), 1, 15000);
    const QString login = peer->lines().value(0).section(QLatin1Char(' '), 1);
    const qint64 took = lastSaid(*peer, QStringLiteral(" login ")) - started;
    // It goes on: a send, a log-out and a log-in again, a log-out.
    peer->write("interval 100");
    const bool sent = waitForSaid(*peer, QStringLiteral(" sent 0 r0"));
    peer->write("interval 0");
    const bool sendEnded
        = QTest::qWaitFor([&] { return sendsOf(peer->lines()).outcomeAt.contains(0); }, 15000);
    peer->write("relogin");
    const bool loggedInAgain = QTest::qWaitFor([&] { return peer->lines().size() >= 5; }, 15000);
    peer->write("quit");
    const bool exited = peer->waitForExit(20000);
    m_proxy.setDelay(std::chrono::milliseconds(0));
    const QStringList lines = peer->lines();
    QStringList outcomes;
    for (const QString &line : lines)
        outcomes << line.section(QLatin1Char(' '), 1);
    const QByteArray said = peer->standardError();
    TableRow row;
    row.fault = QStringLiteral("a new process on a %1 ms round trip (proxy)").arg(roundTripMs);
    row.note = QStringLiteral("%1 after %2 ms; then %3").arg(login).arg(took).arg(outcomes.mid(1).join(", "));
    m_table.push_back(row);
    QVERIFY2(answered && sent && sendEnded && loggedInAgain && exited, peer->report().constData());
    QCOMPARE(login, QStringLiteral("login ok"));
    // From the start of the process, which loads the library first.
    QVERIFY2(took <= kFailBoundMs + kProcessStartMs, QByteArray::number(took));
    QCOMPARE(
        outcomes.mid(1), QStringList({"sent 0 r0", "ok 0", "logout ok", "login ok", "logout ok", "done"}));
    // Its log-in's reading of the settings, a second round trip, does not
    // fit: named once, and never as an outage.
    QVERIFY2(!said.contains("unreachable"), said.constData());
    const QByteArray tooSlow = "libtim emulator: the shared service at " + m_proxy.url().toUtf8()
        + " answers too slowly for a request's deadline (a round trip took ";
    QVERIFY2(said.count(tooSlow) == 1, said.constData());
}

void TestFaultTable::aSlowLinkThatRedisClosedGoesOn()
{
    // 0.7 s round trips, and every connection closed by Redis twice: each
    // reconnection goes with the request that needs it.
    std::vector<int> saidBefore;
    for (const auto &receiver : m_receivers)
        saidBefore.push_back(receiver->lines().size());
    std::vector<int> warnedBefore;
    for (const auto &sender : m_senders)
        warnedBefore.push_back(sender->standardError().size());
    checkTargets(measure(
        QStringLiteral("0.7 s round trip (proxy), CLIENT KILL of every connection twice"), 1000, [this] {
            m_proxy.setDelay(std::chrono::milliseconds(350));
            for (int i = 0; i < 2; ++i) {
                QTest::qWait(1500);
                m_redis.cli({"CLIENT", "KILL", "TYPE", "normal"});
                m_receivers[i]->write("relogin");
            }
            QTest::qWait(3000);
            m_proxy.setDelay(std::chrono::milliseconds(0));
            return std::optional<Window>();
        }));
    // Their log-outs and log-ins right after Redis closed the connections.
    for (int i = 0; i < 2; ++i) {
        const QStringList said = m_receivers[i]->lines().mid(saidBefore[i]);
        QVERIFY2(
            said.filter(QStringLiteral(" login ")).size() == said.filter(QStringLiteral(" login ok")).size()
                && said.filter(QStringLiteral(" logout ")).size()
                    == said.filter(QStringLiteral(" logout ok")).size()
                && said.filter(QStringLiteral(" login ok")).size() >= 2,
            qPrintable(said.filter(QStringLiteral("log")).join("; ")));
    }
    for (std::size_t i = 0; i < m_senders.size(); ++i) {
        const QByteArray warned = m_senders[i]->standardError().mid(warnedBefore[i]);
        QVERIFY2(!warned.contains("unreachable"), warned.constData());
    }
}

void TestFaultTable::aFullRedisRefusesWritesWithItsCause()
{
    std::vector<int> saidBefore;
    for (const auto &sender : m_senders)
        saidBefore.push_back(sender->standardError().size());
    const QString twoMiB = fileOf(2 << 20);
    const int piecesBefore = storedPieces();
    checkTargets(measure(QStringLiteral("maxmemory reached (noeviction) 2 s"), 100, [&] {
        QTest::qWait(500);
        Window away {now(), 0};
        m_redis.cli({"CONFIG", "SET", "maxmemory", "1"});
        m_senders[2]->write("file " + twoMiB.toUtf8());
        QTest::qWait(2000);
        m_redis.cli({"CONFIG", "SET", "maxmemory", "0"});
        away.to = now();
        QTest::qWait(1500);
        return std::optional<Window>(away);
    }));
    for (std::size_t i = 0; i < m_senders.size(); ++i) {
        const QByteArray said = m_senders[i]->standardError().mid(saidBefore[i]);
        QVERIFY2(
            said.count("is out of memory (maxmemory): requests that store something fail with 70015\n") == 1,
            said.constData());
        QVERIFY2(!said.contains("unreachable"), said.constData());
    }
    // Nothing half-written: the file sent while Redis was full left no piece.
    QVERIFY2(m_senders[2]->lines().filter(QStringLiteral(" file failed 70015")).size() == 1,
        m_senders[2]->lines().filter(QStringLiteral(" file ")).join(';').toUtf8());
    QCOMPARE(storedPieces(), piecesBefore);
}

void TestFaultTable::anEvictingPolicySetWhileRunningIsRefusedAsAtConnect()
{
    const std::vector<int> before = sendersSaid();
    Window refused;
    checkTargets(measure(QStringLiteral("maxmemory-policy allkeys-lru set 3 s while running"), 100, [&] {
        QTest::qWait(500);
        refused.from = now();
        m_redis.cli({"CONFIG", "SET", "maxmemory-policy", "allkeys-lru"});
        QTest::qWait(3000);
        m_redis.cli({"CONFIG", "SET", "maxmemory-policy", "noeviction"});
        // A process connects again at its next request past the pause.
        refused.to = now() + kRetryPauseMs;
        QTest::qWait(1500);
        return std::optional<Window>(refused);
    }));
    int sentOnceSeen = 0;
    qint64 firstRefusal = -1; // after the policy was set
    for (const auto &sender : m_senders) {
        const Sends sends = sendsOf(sender->lines());
        for (auto it = sends.sentAt.cbegin(); it != sends.sentAt.cend(); ++it) {
            const qint64 outcome = sends.outcomeAt.value(it.key(), -1);
            if (sends.code.value(it.key(), 0) != 0 && outcome >= refused.from
                && (firstRefusal < 0 || outcome - refused.from < firstRefusal))
                firstRefusal = outcome - refused.from;
            const bool seen
                = it.value() >= refused.from + kPolicySeenMs && it.value() < refused.to - kRetryPauseMs;
            sentOnceSeen += seen && sends.code.value(it.key(), -1) == 0 ? 1 : 0;
        }
    }
    m_table.back().note = QStringLiteral("the first send refused %1 ms after it was set").arg(firstRefusal);
    QVERIFY2(sentOnceSeen == 0,
        QByteArray::number(sentOnceSeen) + " sends were reported sent after the evicting policy was seen");
    checkSendersSaid(before, {kEvictingNotice, "is back"});
}

void TestFaultTable::refusalsNameTheirCauseOnce_data()
{
    QTest::addColumn<bool>("loading"); // a server that answers as Redis does while it loads
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("credentials");
    QTest::addColumn<bool>("allowEviction");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<bool>("refusedAtConnect");
    const QStringList limited {
        "ACL", "SETUSER", "limited", "on", ">limited-pw", "~*", "&*", "+@all", "-xadd"};
    QTest::newRow("ACL lacking XADD")
        << false << limited << "limited:limited-pw@" << false << "login failed 70015"
        << "does not let this user run XADD (ACL): requests that need it fail with 70015" << false;
    QTest::newRow("wrong password")
        << false << limited << "limited:not-the-pw@" << false << "login failed 70015"
        << "refused authentication (WRONGPASS invalid username-password pair or user "
           "is disabled.)"
        << true;
    const QStringList evicting {"CONFIG", "SET", "maxmemory-policy", "allkeys-lru"};
    QTest::newRow("maxmemory-policy allkeys-lru") << false << evicting << "" << false << "login failed 70015"
                                                  << QString::fromUtf8(kEvictingNotice) << true;
    QTest::newRow("allkeys-lru, allowed") << false << evicting << "" << true << "login ok"
                                          << "" << false;
    QTest::newRow("Redis loading its data")
        << true << QStringList() << "" << false << "login failed 70015"
        << "is loading its data; requests fail with 70015 until it is done" << true;
}

void TestFaultTable::refusalsNameTheirCauseOnce()
{
    QFETCH(bool, loading);
    QFETCH(QStringList, setup);
    QFETCH(QString, credentials);
    QFETCH(bool, allowEviction);
    QFETCH(QString, login);
    QFETCH(QString, notice);
    QFETCH(bool, refusedAtConnect);
    // A session left by a row before is no effect of this one.
    m_redis.cli({"DEL", m_nameSpace + ":{u:late}:session"});
    RefusingServer loader("LOADING Redis is loading the dataset in memory");
    QString error;
    QVERIFY2(!loading || loader.start(&error), qPrintable(error));
    if (!setup.isEmpty())
        m_redis.cli(setup);
    QProcessEnvironment extra;
    if (allowEviction)
        extra.insert(QStringLiteral("QUORVEL_EMULATOR_ALLOW_EVICTION"), QStringLiteral("1"));
    const int port = loading ? loader.port() : m_proxy.port();
    const QString url = "redis://" + credentials + "127.0.0.1:" + QString::number(port);
    const qint64 started = now();
    auto peer = startPeer(QStringLiteral("late"), QStringLiteral("r0"), url, extra);
    const bool answered = peer->waitForCount(QString(), 1, 10000);
    const qint64 took = now() - started;
    // Again past the pause after a failure: a second attempt (its log-out,
    // then its log-in), and no second notice.
    QTest::qWait(400);
    peer->write("relogin");
    QVERIFY2(peer->waitForCount(QString(), 3, 10000), peer->report().constData());
    m_redis.cli({"CONFIG", "SET", "maxmemory-policy", "noeviction"});
    m_redis.cli({"ACL", "DELUSER", "limited"});
    peer->write("quit");
    QVERIFY2(peer->waitForExit(15000), peer->report().constData());
    const QByteArray said = peer->standardError();
    const QByteArray expected = "libtim emulator: the shared service at redis://"
        + credentials.section(':', 0, 0).toUtf8() + (credentials.isEmpty() ? "" : ":***@")
        + "127.0.0.1:" + QByteArray::number(port) + ' ' + notice.toUtf8() + '\n';
    const QString result = peer->lines().value(0).section(QLatin1Char(' '), 1);
    TableRow row;
    row.fault = QString::fromUtf8(QTest::currentDataTag());
    row.timeToFailMs = result.contains(QLatin1String("failed")) ? took : -1;
    row.note = QStringLiteral("a new process: %1; %2")
                   .arg(result,
                       notice.isEmpty()                ? QStringLiteral("no notice")
                           : said.count(expected) == 1 ? QStringLiteral("the cause named once")
                                                       : QStringLiteral("the cause not named"));
    m_table.push_back(row);
    QVERIFY2(answered, peer->report().constData());
    QCOMPARE(result, login);
    // A connection refused from the start took no effect, not even the
    // log-in sent with its handshake.
    if (refusedAtConnect)
        QCOMPARE(m_redis.cli({"EXISTS", m_nameSpace + ":{u:late}:session"}), QStringLiteral("0"));
    if (!notice.isEmpty()) {
        QVERIFY2(said.count(expected) == 1, said.constData());
        QVERIFY2(!said.contains("unreachable"), said.constData());
    } else {
        QVERIFY2(said.isEmpty(), said.constData());
    }
}

void TestFaultTable::theEventStreamHoldsOneRequestAndOneOutcomeEach()
{
    for (const auto &sender : m_senders)
        sender->write("quit");
    for (const auto &sender : m_senders)
        QVERIFY2(sender->waitForExit(15000), sender->report().constData());
    QHash<QString, int> requests;
    QHash<QString, int> outcomes;
    const QString stream = m_redis.cli({"--raw", "XRANGE", m_nameSpace + ":events", "-", "+"});
    for (const QString &line : stream.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1Char('{')))
            continue;
        const QJsonObject event = QJsonDocument::fromJson(line.toUtf8()).object();
        const QString kind = event.value(QLatin1String("event")).toString();
        const QString id = event.value(QLatin1String("host")).toString() + '/'
            + QString::number(event.value(QLatin1String("process")).toInt()) + '/'
            + QString::number(event.value(QLatin1String("request")).toInt());
        if (kind == QLatin1String("request"))
            ++requests[id];
        if (kind == QLatin1String("outcome"))
            ++outcomes[id];
    }
    QVERIFY(requests.size() > 100);
    for (auto it = requests.cbegin(); it != requests.cend(); ++it) {
        QVERIFY2(it.value() == 1,
            qPrintable(QStringLiteral("%1 request lines for %2").arg(it.value()).arg(it.key())));
        QVERIFY2(outcomes.value(it.key()) == 1,
            qPrintable(
                QStringLiteral("%1 outcome lines for %2").arg(outcomes.value(it.key())).arg(it.key())));
    }
    // The stream keeps its latest lines only: an outcome whose request line
    // is gone must be of a request older than every request line kept for
    // its process.
    QHash<QString, int> oldestKept;
    for (auto it = requests.cbegin(); it != requests.cend(); ++it) {
        const QString process = it.key().section('/', 0, 1);
        const int request = it.key().section('/', 2).toInt();
        oldestKept[process] = oldestKept.contains(process) ? std::min(oldestKept[process], request) : request;
    }
    for (auto it = outcomes.cbegin(); it != outcomes.cend(); ++it) {
        QVERIFY2(it.value() == 1,
            qPrintable(QStringLiteral("%1 outcome lines for %2").arg(it.value()).arg(it.key())));
        if (requests.contains(it.key()))
            continue;
        const QString process = it.key().section('/', 0, 1);
        QVERIFY2(oldestKept.contains(process) && it.key().section('/', 2).toInt() < oldestKept[process],
            qPrintable(QStringLiteral("an outcome without its request line: %1").arg(it.key())));
    }
}

QTEST_GUILESS_MAIN(TestFaultTable)
#include "tst_fault_table.moc"
