// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The account notices: a forced logout reaches the host, a connection change
// does not.
#include "emulator_fixture.h"
#include "log_capture.h"
#include <quorvel/quorvel.h>

#include <QtTest>

// Lets a QVariant hold a Thread, which addColumn() and QFETCH need for the thread column. It must
// stay outside any namespace.
Q_DECLARE_METATYPE(timemu::Thread)

class TestAccountObservers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void eachForcedLogoutIsOneLineAndOneSignal_data();
    void eachForcedLogoutIsOneLineAndOneSignal();
    void connectionChangesAreSilent_data();
    void connectionChangesAreSilent();
};

// QtTest runs this before each data row. The journal is cleared after initIM(), so that whatever
// the set-up calls in the SDK does not show up where a test expects an empty journal.
void TestAccountObservers::init()
{
    fixture::resetManual();
    Quorvel::getInstance()->initIM();
    timemu::clearJournal();
}

void TestAccountObservers::eachForcedLogoutIsOneLineAndOneSignal_data()
{
    QTest::addColumn<int>("notices");
    QTest::addColumn<timemu::Thread>("thread");

    // The rows differ in number and in thread, so notices are seen both in the test's own thread
    // and from another one.
    QTest::newRow("one, on the caller") << 1 << timemu::callerThread();
    QTest::newRow("three, on an emulator thread") << 3 << timemu::emulatorThread(0);
}

void TestAccountObservers::eachForcedLogoutIsOneLineAndOneSignal()
{
    QFETCH(int, notices);
    QFETCH(timemu::Thread, thread);
    QSignalSpy kicks(Quorvel::getInstance(), &Quorvel::sigKickOffline);
    QSignalSpy results(Quorvel::getInstance(), &Quorvel::sigResult);
    LogCapture log;

    for (int i = 0; i < notices; ++i)
        timemu::deliverKickOffline(thread);
    // Notices may still be running on an emulator thread, and the spies record in the emitting
    // thread, so the counts are read only once it is idle.
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");

    QStringList expected;
    for (int i = 0; i < notices; ++i)
        expected.append("ForceOffline! callback");
    QCOMPARE(log.lines(), expected);
    QCOMPARE(kicks.count(), notices);
    // A forced logout answers no request, so it must not appear as a result.
    QCOMPARE(results.count(), 0);
    // The facade neither logs out nor in again by itself.
    QCOMPARE(fixture::journal(), QStringList());
}

void TestAccountObservers::connectionChangesAreSilent_data()
{
    QTest::addColumn<bool>("connected");

    QTest::newRow("lost") << false;
    QTest::newRow("back") << true;
}

void TestAccountObservers::connectionChangesAreSilent()
{
    QFETCH(bool, connected);
    QSignalSpy kicks(Quorvel::getInstance(), &Quorvel::sigKickOffline);
    QSignalSpy results(Quorvel::getInstance(), &Quorvel::sigResult);
    QSignalSpy messages(Quorvel::getInstance(), &Quorvel::sigRecMsg);
    LogCapture log;

    // Each row delivers the same change twice, once on an emulator thread and once without naming
    // one; neither may leave a log line, one of the watched signals or an SDK call.
    timemu::deliverConnectionChange(connected, timemu::emulatorThread(0));
    timemu::deliverConnectionChange(connected);
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");

    QCOMPARE(log.lines(), QStringList());
    QCOMPARE(kicks.count(), 0);
    QCOMPARE(results.count(), 0);
    QCOMPARE(messages.count(), 0);
    QCOMPARE(fixture::journal(), QStringList());
}

QTEST_GUILESS_MAIN(TestAccountObservers)
#include "tst_account_observers.moc"
