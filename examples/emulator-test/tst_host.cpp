// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Tests of a host's use of Quorvel, on the emulator: the test decides each
// request's outcome and delivers notices, all on the test's own thread.
#include <quorvel/quorvel.h>
#include <tim_emulator.h>

#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

class HostTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        timemu::reset(); // forgets registrations too: initialise again
        timemu::setRequestMode(timemu::RequestMode::Manual);
        Quorvel::getInstance()->initIM();
    }

    void failedLoginIsReported()
    {
        Quorvel *im = Quorvel::getInstance();
        //! [decide-outcome]
        QSignalSpy results(im, &Quorvel::sigResult);

        im->login(1400000000, QStringLiteral("alice"), 1, QStringLiteral("expired"));
        QVERIFY(results.isEmpty()); // nothing until the SDK answers
        QVERIFY(timemu::completeNext(timemu::Outcome::failed(6206, "signature expired")));

        QCOMPARE(results.count(), 1);
        //! [decide-outcome]
        const QJsonObject result = results.at(0).at(0).toJsonObject();
        QCOMPARE(result.value(QLatin1String("RequstType")).toString(), QStringLiteral("Login"));
        QCOMPARE(result.value(QLatin1String("Success")).toBool(), false);
        QCOMPARE(result.value(QLatin1String("ErrorCode")).toInt(), 6206);
    }

    void forcedLogoutIsSignalled()
    {
        QSignalSpy kicks(Quorvel::getInstance(), &Quorvel::sigKickOffline);

        timemu::deliverKickOffline();

        QCOMPARE(kicks.count(), 1);
    }
};

QTEST_GUILESS_MAIN(HostTest)
#include "tst_host.moc"
