// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Log-ins with QUORVEL_EMULATOR_SECRET set: a signature that
// `quorvel-emulator sign` made logs in, a wrong or expired one fails with its
// own code, and a session ends when its signature expires.
#include "emulator_fixture.h"
#include <quorvel/quorvel.h>

#include "events/event_line.h"
#include "signatures/signature.h"

#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

namespace {

const QByteArray kSecret = "the test's secret";
// Generous: the test runs under valgrind on a loaded machine too. A result
// may come before a wait starts, so each wait looks at what came first.
constexpr int kWaitMs = 60000;

// What `quorvel-emulator sign USER --expires SECONDS` prints with the secret.
QString sign(const QString &user, int seconds, const QByteArray &secret = kSecret)
{
    QProcess command;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORVEL_EMULATOR_SECRET", QString::fromUtf8(secret));
    command.setProcessEnvironment(env);
    command.start(
        QStringLiteral(QUORVEL_EMULATOR_COMMAND), {"sign", user, "--expires", QString::number(seconds)});
    if (!command.waitForFinished(30000) || command.exitStatus() != QProcess::NormalExit
        || command.exitCode() != 0)
        return QStringLiteral("<sign failed>");
    return QString::fromUtf8(command.readAllStandardOutput()).trimmed();
}

// Replaces the signature's last character with another hex digit.
QString altered(QString signature)
{
    signature.back() = signature.back() == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    return signature;
}

} // namespace

class TestSignatures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanupTestCase();

    void logInNeedsTheSignatureOfTheSecret_data();
    void logInNeedsTheSignatureOfTheSecret();
    void expiringSignatureForcesTheSessionOffline();
    void farFutureExpiriesSaturate_data();
    void farFutureExpiriesSaturate();
    void withoutSecretAnySignatureLogsIn_data();
    void withoutSecretAnySignatureLogsIn();
    void journalShowsNoSignature();

private:
    // Logs in as user and returns the result's code.
    int logIn(const QString &user, const QString &signature);
};

void TestSignatures::init()
{
    qputenv("QUORVEL_EMULATOR_SECRET", kSecret);
    timemu::reset();
    Quorvel::getInstance()->initIM();
}

void TestSignatures::cleanupTestCase()
{
    qunsetenv("QUORVEL_EMULATOR_SECRET");
    timemu::reset();
}

int TestSignatures::logIn(const QString &user, const QString &signature)
{
    QSignalSpy results(Quorvel::getInstance(), &Quorvel::sigResult);
    Quorvel::getInstance()->login(1400, user, 0, signature);
    if (results.isEmpty() && !results.wait(kWaitMs))
        return -1;
    const QJsonObject result = results.at(0).at(0).toJsonObject();
    return result.value("RequstType") == "Login" ? result.value("ErrorCode").toInt() : -2;
}

void TestSignatures::logInNeedsTheSignatureOfTheSecret_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<int>("code");

    const QString alices = sign("alice", 600);
    QTest::newRow("from sign") << "alice" << alices << 0;
    QTest::newRow("UTF-8 identifier")
        << QString::fromUtf8("ren\u00e9e") << sign(QString::fromUtf8("ren\u00e9e"), 600) << 0;
    QTest::newRow("another user's") << "bob" << alices << int(timemu::kCodeBadSignature);
    QTest::newRow("altered") << "alice" << altered(alices) << int(timemu::kCodeBadSignature);
    QTest::newRow("another secret's")
        << "alice" << sign("alice", 600, "another secret") << int(timemu::kCodeBadSignature);
    // The expiry is inside the MAC: a later one does not make it valid.
    QTest::newRow("expiry changed") << "alice"
                                    << QString::number(alices.section('.', 0, 0).toLongLong() + 600) + '.'
            + alices.section('.', 1) << int(timemu::kCodeBadSignature);
    // One spelling an expiry: the MAC covers the digits without leading zeros.
    QTest::newRow("expiry with a leading zero") << "alice" << '0' + alices << int(timemu::kCodeBadSignature);
    QTest::newRow("expiry with leading zeros") << "alice"
                                               << "000" + alices << int(timemu::kCodeBadSignature);
    QTest::newRow("not a signature") << "alice"
                                     << "s" << int(timemu::kCodeBadSignature);
    QTest::newRow("expired") << "alice" << sign("alice", 0) << int(timemu::kCodeSignatureExpired);
    QTest::newRow("empty") << "alice" << QString() << int(timemu::kCodeBadCredentials);
}

void TestSignatures::logInNeedsTheSignatureOfTheSecret()
{
    QFETCH(QString, user);
    QFETCH(QString, signature);
    QFETCH(int, code);

    QCOMPARE(logIn(user, signature), code);
    // A failed log-in leaves no session behind.
    QSignalSpy results(Quorvel::getInstance(), &Quorvel::sigResult);
    Quorvel::getInstance()->sendC2CMsg("echo", "hi");
    QVERIFY2(!results.isEmpty() || results.wait(kWaitMs), "the send's result never came");
    QCOMPARE(results.at(0).at(0).toJsonObject().value("ErrorCode").toInt(),
        code == 0 ? 0 : int(timemu::kCodeNotLoggedIn));
}

void TestSignatures::expiringSignatureForcesTheSessionOffline()
{
    QSignalSpy kicks(Quorvel::getInstance(), &Quorvel::sigKickOffline);
    QCOMPARE(logIn("alice", sign("alice", 5)), 0);
    QCOMPARE(kicks.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(kicks.count(), 1, kWaitMs);

    QSignalSpy results(Quorvel::getInstance(), &Quorvel::sigResult);
    Quorvel::getInstance()->sendC2CMsg("echo", "hi");
    QVERIFY2(!results.isEmpty() || results.wait(kWaitMs), "the send's result never came");
    QCOMPARE(results.at(0).at(0).toJsonObject().value("ErrorCode").toInt(), int(timemu::kCodeNotLoggedIn));

    // Renewed: a fresh signature logs in again, and that session lasts.
    QCOMPARE(logIn("alice", sign("alice", 600)), 0);
    QTest::qWait(200);
    QCOMPARE(kicks.count(), 1);
}

void TestSignatures::farFutureExpiriesSaturate_data()
{
    QTest::addColumn<qint64>("expiry");
    QTest::newRow("the clock's last second") << qint64(9223372036);
    QTest::newRow("the year 2286") << qint64(9999999999);
    QTest::newRow("the largest number") << std::numeric_limits<qint64>::max();
}

void TestSignatures::farFutureExpiriesSaturate()
{
    QFETCH(qint64, expiry);
    // Made as the documented form says, for expiries that sign does not make.
    const QByteArray text = "alice\n" + QByteArray::number(expiry);
    const QString signature = QString::number(expiry) + '.'
        + QString::fromLatin1(
            QMessageAuthenticationCode::hash(text, kSecret, QCryptographicHash::Sha256).toHex());

    const timemu::SignatureCheck check
        = timemu::checkSignature(kSecret.toStdString(), "alice", signature.toStdString());
    QCOMPARE(check.verdict, timemu::SignatureCheck::Verdict::Valid);
    // What the session event shows: a valid time, later than any near one.
    const QString shown = QString::fromStdString(timemu::isoTime(check.expiry));
    const QDateTime when = QDateTime::fromString(shown, Qt::ISODateWithMs);
    QVERIFY2(when.isValid() && when.date().year() >= 2262, qPrintable(shown));

    QSignalSpy kicks(Quorvel::getInstance(), &Quorvel::sigKickOffline);
    QCOMPARE(logIn("alice", signature), 0);
    QTest::qWait(300);
    QCOMPARE(kicks.count(), 0);
}

void TestSignatures::withoutSecretAnySignatureLogsIn_data()
{
    QTest::addColumn<QString>("signature");
    QTest::addColumn<int>("code");

    QTest::newRow("any") << "s" << 0;
    QTest::newRow("empty") << QString() << int(timemu::kCodeBadCredentials);
}

void TestSignatures::withoutSecretAnySignatureLogsIn()
{
    QFETCH(QString, signature);
    QFETCH(int, code);
    // Read at reset(); an empty value counts as unset.
    qputenv("QUORVEL_EMULATOR_SECRET", "");
    timemu::reset();
    Quorvel::getInstance()->initIM();

    QCOMPARE(logIn("alice", signature), code);
}

void TestSignatures::journalShowsNoSignature()
{
    const QString signature = sign("alice", 600);
    QCOMPARE(logIn("alice", signature), 0);
    const QStringList lines = fixture::journalOf({"TIMLogin"});
    QCOMPARE(lines,
        QStringList {
            QStringLiteral(R"(TIMLogin 1400 @UserInfo{"0" "1400" "alice"} [%1 bytes] @CompletionCallbacks)")
                .arg(signature.size())});
}

QTEST_GUILESS_MAIN(TestSignatures)
#include "tst_signatures.moc"
