// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Initialising and shutting down the SDK, and handing it a path and a mode.
#include "account_observers.h"
#include "emulator_fixture.h"
#include "incoming_dispatch.h"
#include <quorvel/quorvel.h>

#include <QtTest>

#include <climits>

// Drives the facade through setup, shutdown, log path and mode, then compares the emulator's
// journal of SDK calls with the calls expected. The tests share the one facade from
// Quorvel::getInstance, so the reset before each test is what lets them compare the whole journal
// exactly. The observer tests also read back the records the SDK was handed, by address as well as
// by content. Declaring the event enum as a metatype lets it travel through a test data column.
Q_DECLARE_METATYPE(timemu::GroupEvent)

namespace {
// Computed during static initialisation, before main creates the application object.
const QStringList kInitJournal = fixture::initJournal();
}

class TestSetup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this before each test function and again before each data row, so rows do not
    // see one another's journal entries.
    void init() { fixture::resetManual(); }

    void initRegistersObserversThenSetsUpTheSdk();
    void initRegistersTheRecordsWithTheirUserData();
    void groupEventsRaiseNothingAfterInit_data();
    void groupEventsRaiseNothingAfterInit();
    void uninitShutsDownAndKeepsTheRecords();
    void setLogPathHandsOverUtf8_data();
    void setLogPathHandsOverUtf8();
    void modeGoesThroughUnchanged_data();
    void modeGoesThroughUnchanged();
    void getIMModelReturnsWhatTheSdkSays();
};

// The facade does not guard against repeated initialisation: a second initIM adds the full
// sequence to the journal again. Neither run registers a group observer.
void TestSetup::initRegistersObserversThenSetsUpTheSdk()
{
    Quorvel::getInstance()->initIM();
    QCOMPARE(fixture::journal(), kInitJournal);
    Quorvel::getInstance()->initIM();
    QCOMPARE(fixture::journal(), kInitJournal + kInitJournal);
    QCOMPARE(timemu::groupObserver(), nullptr);
}

void TestSetup::initRegistersTheRecordsWithTheirUserData()
{
    Quorvel::getInstance()->initIM();

    const MessageObserver *messages = timemu::messageObserver();
    QVERIFY(messages);
    QVERIFY(messages->newMessages == &quorvel::onNewMessages);
    // The message record carries no user data, while the connection and kick-offline records below
    // each point at themselves.
    QCOMPARE(messages->userData, nullptr);

    const ConnectionObserver *connection = timemu::connectionObserver();
    QVERIFY(connection);
    QVERIFY(connection->connected == &quorvel::onConnected);
    QVERIFY(connection->disconnected == &quorvel::onConnected);
    QCOMPARE(connection->userData, static_cast<const void *>(connection));

    const KickOfflineObserver *kick = timemu::kickOfflineObserver();
    QVERIFY(kick);
    QVERIFY(kick->kickedOffline == &quorvel::onKickOffline);
    QCOMPARE(kick->userData, static_cast<const void *>(kick));

    // A second registration hands over the same records, unchanged.
    Quorvel::getInstance()->initIM();
    // Comparing addresses shows that initIM reuses its records instead of building new ones.
    QCOMPARE(timemu::messageObserver(), messages);
    QCOMPARE(timemu::connectionObserver(), connection);
    QCOMPARE(timemu::kickOfflineObserver(), kick);
    QCOMPARE(connection->userData, static_cast<const void *>(connection));
}

void TestSetup::groupEventsRaiseNothingAfterInit_data()
{
    QTest::addColumn<timemu::GroupEvent>("event");
    QTest::newRow("member joined") << timemu::GroupEvent::MemberJoined;
    QTest::newRow("member quit") << timemu::GroupEvent::MemberQuit;
    QTest::newRow("member updated") << timemu::GroupEvent::MemberUpdated;
    QTest::newRow("group added") << timemu::GroupEvent::GroupAdded;
    QTest::newRow("group deleted") << timemu::GroupEvent::GroupDeleted;
    QTest::newRow("group updated") << timemu::GroupEvent::GroupUpdated;
}

// The SDK holds no group observer after initIM, so a delivered event has nowhere to go and both
// spies stay at zero.
void TestSetup::groupEventsRaiseNothingAfterInit()
{
    QFETCH(timemu::GroupEvent, event);
    Quorvel *facade = Quorvel::getInstance();
    facade->initIM();
    QSignalSpy joined(facade, &Quorvel::sigJoinGroup);
    QSignalSpy quit(facade, &Quorvel::sigQuitGroup);

    timemu::deliverGroupEvent(event, std::string("g1"), {std::string("u1")});

    QCOMPARE(joined.count(), 0);
    QCOMPARE(quit.count(), 0);
    // Joining the entries lets one substring search cover both the storage call and the callback
    // registration, since both names contain this text.
    QVERIFY(!fixture::journal().join('\n').contains("GroupAssistant"));
}

void TestSetup::uninitShutsDownAndKeepsTheRecords()
{
    Quorvel *facade = Quorvel::getInstance();
    facade->initIM();
    const MessageObserver *messages = timemu::messageObserver();
    // Drops the entries made by initIM, so the comparison below sees what uninitIM adds and
    // nothing else.
    timemu::clearJournal();

    facade->uninitIM();

    QCOMPARE(fixture::journal(), QStringList {"TIMUninit"});
    // Reads through the pointer taken before uninitIM, so the record has to outlive the shutdown.
    QVERIFY(messages->newMessages == &quorvel::onNewMessages);
    timemu::clearJournal();
    facade->initIM();
    QCOMPARE(fixture::journal(), kInitJournal);
}

// The expected column holds the journal's escaped form in raw strings, so \xc3\xa9 is literal text
// there. One accented letter becomes two bytes and each CJK character three.
void TestSetup::setLogPathHandsOverUtf8_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ascii") << "/var/log/im"
                           << R"(TIMSetPath "/var/log/im")";
    QTest::newRow("latin-1 and cjk") << QString::fromUtf8("/tmp/caf\u00e9/\u65e5\u5fd7")
                                     << R"(TIMSetPath "/tmp/caf\xc3\xa9/\xe6\x97\xa5\xe5\xbf\x97")";
    QTest::newRow("empty is an empty string, not null") << ""
                                                        << R"(TIMSetPath "")";
}

void TestSetup::setLogPathHandsOverUtf8()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    Quorvel::getInstance()->setLogPath(path);
    QCOMPARE(fixture::journal(), QStringList {expected});
}

void TestSetup::modeGoesThroughUnchanged_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("zero") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("negative") << -1;
    // The two ends of the int range would expose a narrowing or a change of sign on the way to the
    // SDK.
    QTest::newRow("most negative") << INT_MIN;
    QTest::newRow("largest") << INT_MAX;
}

void TestSetup::modeGoesThroughUnchanged()
{
    QFETCH(int, mode);
    Quorvel::getInstance()->setIMModel(mode);
    // The whole journal is compared before getIMModel is called, because that call adds an entry
    // of its own.
    QCOMPARE(fixture::journal(), QStringList {QStringLiteral("TIMSetMode %1").arg(mode)});
    QCOMPARE(Quorvel::getInstance()->getIMModel(), mode);
}

void TestSetup::getIMModelReturnsWhatTheSdkSays()
{
    Quorvel *facade = Quorvel::getInstance();
    facade->setIMModel(5);
    TIMSetMode(7); // changed behind the facade's back: it keeps no copy
    QCOMPARE(facade->getIMModel(), 7);
    QCOMPARE(fixture::journal().last(), QStringLiteral("TIMMode"));
}

QTEST_GUILESS_MAIN(TestSetup)
#include "tst_setup.moc"
