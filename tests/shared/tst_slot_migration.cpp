// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A slot that users' keys hash to, held MIGRATING on its way to another
// master of a Redis Cluster while texts flow: the sends to a user of that
// slot, the reads of its inbox and the renewals of its session's lease go
// on all along, none failed, lost or doubled; so do those of a user of the
// slot who logs in meanwhile and receives nothing, a first text to a user
// of the slot who has nothing stored yet, and group messages to a member
// of the slot.
#include "child_process.h"
#include "redis/key_slot.h"
#include "redis_cluster.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUuid>
#include <QtTest>

#include <climits>
#include <map>
#include <memory>
#include <set>

namespace {

constexpr int kIntervalMs = 20;
// Texts before the move and after it, so that traffic runs all along.
constexpr int kTrafficMarginMs = 2000;
// A lease this short lapses within the hold unless it is renewed.
constexpr int kLeaseSeconds = 2;
// A failed send has its outcome within this.
constexpr int kOutcomeBoundMs = 5000;

int slotOf(const QString &key)
{
    return int(timemu::keySlot(key.toStdString()));
}

} // namespace

class TestSlotMigration : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void aMovingSlotCostsNothing_data();
    void aMovingSlotCostsNothing();

private:
    QString userKey(const QString &user, const QString &what) const
    {
        return m_nameSpace + ":{u:" + user + "}:" + what;
    }
    std::unique_ptr<ChildProcess> peer(const QStringList &arguments) const;

    RedisCluster m_cluster {3, 0};
    QString m_nameSpace;
    QProcessEnvironment m_environment;
};

void TestSlotMigration::initTestCase()
{
    QString error;
    if (!m_cluster.start(&error)) {
        if (qEnvironmentVariableIsSet("CI"))
            QFAIL(qPrintable(error));
        QSKIP(qPrintable(error));
    }
}

std::unique_ptr<ChildProcess> TestSlotMigration::peer(const QStringList &arguments) const
{
    return std::make_unique<ChildProcess>(QStringLiteral(SHARED_PEER), arguments, m_environment);
}

void TestSlotMigration::aMovingSlotCostsNothing_data()
{
    QTest::addColumn<int>("beforeKeysMs"); // MIGRATING, the keys still on the old master
    QTest::addColumn<int>("afterKeysMs"); // MIGRATING, the keys on the new master
    // Whether the newcomers to the slot come while it is held, or before.
    QTest::addColumn<bool>("newcomersInHold");
    QTest::newRow("held 10 s with its keys on the old master") << 10000 << 0 << true;
    QTest::newRow("held 10 s with its keys on the new master") << 0 << 10000 << true;
    QTest::newRow("moved in 0.1 s") << 50 << 50 << false;
}

void TestSlotMigration::aMovingSlotCostsNothing()
{
    QFETCH(int, beforeKeysMs);
    QFETCH(int, afterKeysMs);
    QFETCH(bool, newcomersInHold);
    m_nameSpace = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_environment = sharedEnvironment(m_cluster.url(), m_nameSpace);
    m_environment.insert(QStringLiteral("QUORVEL_EMULATOR_LEASE"), QString::number(kLeaseSeconds));

    // alice receives the texts. In the same slot, idle logs in and receives
    // nothing until the slot has moved, and away gets a first text while
    // nothing of it is stored.
    const QString receiver = QStringLiteral("alice");
    const int slot = slotOf(userKey(receiver, "inbox"));
    QStringList inSlot;
    for (int i = 0; inSlot.size() < 2; ++i) {
        if (slotOf(userKey(QStringLiteral("user%1").arg(i), "inbox")) == slot)
            inSlot.append(QStringLiteral("user%1").arg(i));
    }
    const QString idle = inSlot.at(0);
    const QString away = inSlot.at(1);
    const int texts = (beforeKeysMs + afterKeysMs + 2 * kTrafficMarginMs) / kIntervalMs;

    auto alice = peer({receiver});
    QVERIFY(alice->started());
    QVERIFY2(alice->waitForLine("logged in"), alice->report().constData());
    std::unique_ptr<ChildProcess> resting;
    std::unique_ptr<ChildProcess> first;
    const auto newcomers = [&] {
        resting = peer({idle});
        first = peer({"dave", "--to", away, "--count", "1"});
        QVERIFY(resting->started());
        QVERIFY(first->started());
    };
    if (!newcomersInHold)
        newcomers();
    // Every fifth text goes to a group of bob and alice: a group message's
    // write to a member on the slot.
    const QString group = QStringLiteral("crew");
    QCOMPARE(m_cluster.cli({"HSET", m_nameSpace + ":{g:" + group + "}:group", "type", ""}), "1");
    QCOMPARE(m_cluster.cli({"RPUSH", m_nameSpace + ":{g:" + group + "}:members", "bob", receiver}), "2");
    auto bob = peer({"bob", "--to", receiver, "--count", QString::number(texts), "--interval",
        QString::number(kIntervalMs), "--group", group, "--group-every", "5"});
    QVERIFY(bob->started());
    QVERIFY2(alice->waitForCount("from ", 20), alice->report().constData());

    const QList<int> masters = m_cluster.masterPorts();
    const int from = m_cluster.ownerOfSlot(slot);
    const int to = masters.at((masters.indexOf(from) + 1) % masters.size());
    QString error;
    const std::optional<RedisCluster::SlotMove> move = m_cluster.startSlotMove(slot, to, &error);
    QVERIFY2(move, qPrintable(error));
    // Moved whatever this row's outcome, so that the next starts from a stable slot.
    bool finished = false;
    const auto finishAnyway = qScopeGuard([&] {
        QString ignored;
        if (!finished)
            m_cluster.moveKeys(*move, &ignored) && m_cluster.finishSlotMove(*move, &ignored);
    });
    if (newcomersInHold)
        newcomers();

    // While the slot is held, the users' sessions stay on Redis: a lease
    // that no renewal reached would lapse within the hold.
    std::map<QString, qint64> shortestLease {{receiver, LLONG_MAX}, {idle, LLONG_MAX}};
    const auto hold = [&](int ms) {
        const QDeadlineTimer until(ms);
        do {
            shortestLease[receiver] = std::min(
                shortestLease[receiver], m_cluster.cli({"PTTL", userKey(receiver, "session")}).toLongLong());
            if (resting->waitForLine("logged in", 0)) {
                shortestLease[idle] = std::min(
                    shortestLease[idle], m_cluster.cli({"PTTL", userKey(idle, "session")}).toLongLong());
            }
            // Reads alice's lines meanwhile.
            alice->waitForCount("from ", INT_MAX, 100);
        } while (!until.hasExpired());
    };
    const int receivedAtStart = alice->linesStartingWith("from ").size();
    hold(beforeKeysMs);
    QVERIFY2(m_cluster.moveKeys(*move, &error), qPrintable(error));
    hold(afterKeysMs);
    const int receivedInHold = alice->linesStartingWith("from ").size() - receivedAtStart;
    QVERIFY2(bob->linesStartingWith("sent ").isEmpty(), "the texts ended before the slot had moved");
    // The newcomers' requests went while the slot was held: a log-in, a
    // first text.
    QVERIFY2(!newcomersInHold || resting->waitForLine("logged in", 0), resting->report().constData());
    QVERIFY2(!newcomersInHold || first->waitForLine("sent 1", 0), first->report().constData());
    finished = true;
    QVERIFY2(m_cluster.finishSlotMove(*move, &error), qPrintable(error));
    QCOMPARE(m_cluster.ownerOfSlot(slot), to);

    QVERIFY2(bob->waitForLine(QStringLiteral("sent %1").arg(texts), texts * kIntervalMs + 60000),
        bob->report().constData());
    static const QRegularExpression failedLine(QStringLiteral("^failed (\\d+) (-?\\d+) (\\d+) (\\d+)$"));
    std::set<int> failed;
    for (const QString &line : bob->linesStartingWith("failed ")) {
        const QRegularExpressionMatch match = failedLine.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        QVERIFY2(match.captured(2).toInt() <= kOutcomeBoundMs, qPrintable(line));
        failed.insert(match.captured(3).toInt());
    }
    // Bounded: what never came is counted below.
    alice->waitForCount("from ", texts - int(failed.size()), 20000);
    QVERIFY2(resting->waitForLine("logged in", 20000), resting->report().constData());
    QVERIFY2(first->waitForLine("sent 1", 20000), first->report().constData());
    QVERIFY2(first->linesStartingWith("failed ").isEmpty(), first->report().constData());
    // The idle user's reads go on: a text after the move reaches it. The
    // away user gets its first text once it logs in.
    auto carol = peer({"carol", "--to", idle, "--count", "1"});
    QVERIFY(carol->started());
    QVERIFY2(resting->waitForLine("from carol carol 0", 20000), resting->report().constData());
    auto arriving = peer({away});
    QVERIFY(arriving->started());
    QVERIFY2(arriving->waitForLine("from dave dave 0", 20000), arriving->report().constData());
    // A moment for doubles to show.
    QTest::qWait(500);

    static const QRegularExpression receivedLine(QStringLiteral("^from (bob|crew) bob (\\d+)$"));
    std::map<int, int> got;
    for (const QString &line : alice->linesStartingWith("from ")) {
        const QRegularExpressionMatch match = receivedLine.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        const int n = match.captured(2).toInt();
        QVERIFY2((match.captured(1) == group) == (n % 5 == 4), qPrintable(line));
        ++got[n];
    }
    int lost = 0;
    int doubled = 0;
    int failedButDelivered = 0;
    for (int n = 0; n < texts; ++n) {
        const auto it = got.find(n);
        const int times = it == got.end() ? 0 : it->second;
        if (failed.count(n))
            failedButDelivered += times > 0;
        else
            lost += times == 0;
        doubled += std::max(0, times - 1);
    }
    qInfo("slot held %d ms with its keys on the old master, %d ms on the new: %d texts, %d failed, %d lost, "
          "%d doubled, %d failed but delivered; %d came during the hold; the shortest lease left: %lld ms "
          "(receiver), %lld ms (idle)",
        beforeKeysMs, afterKeysMs, texts, int(failed.size()), lost, doubled, failedButDelivered,
        receivedInHold, shortestLease[receiver], shortestLease[idle]);
    QCOMPARE(int(failed.size()), 0);
    QCOMPARE(lost, 0);
    QCOMPARE(doubled, 0);
    QCOMPARE(failedButDelivered, 0);
    // The reads did not wait for the move's end: half the hold's texts at least came within it.
    QVERIFY2(receivedInHold >= (beforeKeysMs + afterKeysMs) / kIntervalMs / 2,
        qPrintable(QStringLiteral("%1 texts came during the hold").arg(receivedInHold)));
    for (const auto &[user, shortest] : shortestLease)
        QVERIFY2(shortest > 0, qPrintable(user + "'s session lapsed while the slot was held"));
    for (ChildProcess *process : {alice.get(), resting.get()}) {
        QCOMPARE(process->linesStartingWith("logged in").size(), 1);
        QVERIFY2(process->linesStartingWith("forced offline").isEmpty(), process->report().constData());
    }
}

QTEST_GUILESS_MAIN(TestSlotMigration)
#include "tst_slot_migration.moc"
