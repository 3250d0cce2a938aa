// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Logging in and out: what reaches the SDK, and how each outcome is reported.
#include "emulator_fixture.h"
#include "log_capture.h"
#include "scoped_connection.h"
#include "stdout_capture.h"
#include <quorvel/quorvel.h>

#include <QJsonObject>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <climits>

namespace {

// How the debug stream writes a pointer.
QString pointerText(Qt::HANDLE pointer)
{
    // Base 16 in lower case without padding, so 255 reads 0xff.
    return "0x" + QString::number(reinterpret_cast<quintptr>(pointer), 16);
}

} // namespace

// Tests that need an outcome end the pending request themselves through timemu::completeNext(),
// apart from the last one, which lets the embedded service answer on a clock that the test moves.
class TestAccountRequests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { fixture::resetManual(); }

    void loginHandsTheSdkItsArguments_data();
    void loginHandsTheSdkItsArguments();
    void loginSuccess();
    void loginErrorNamesTheThreadThenReports_data();
    void loginErrorNamesTheThreadThenReports();
    void twoLoginsYieldTwoOutcomes();
    void logoutHandsTheSdkItsRecord();
    void logoutOutcomes_data();
    void logoutOutcomes();
    void identifierAndSignatureAreNeverWritten();
    void aSlowServiceAnswersWhenTheManualClockGetsThere();
};

void TestAccountRequests::loginHandsTheSdkItsArguments_data()
{
    QTest::addColumn<int>("appId");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<int>("accountType");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QString>("call");

    // The journal gives the record's strings in the order account type, app id, identifier, and
    // shows the signature only as a byte count: "eJx1zk" is 6 bytes. The app id goes to the SDK
    // twice, as a number and as text.
    QTest::newRow("plain")
        << 1400012345 << "alice" << 884 << "eJx1zk"
        << R"(TIMLogin 1400012345 @UserInfo{"884" "1400012345" "alice"} [6 bytes] @CompletionCallbacks)";
    QTest::newRow("zero") << 0 << "bob" << 0 << "s"
                          << R"(TIMLogin 0 @UserInfo{"0" "0" "bob"} [1 byte] @CompletionCallbacks)";
    QTest::newRow("minus one") << -1 << "bob" << -1 << "s"
                               << R"(TIMLogin -1 @UserInfo{"-1" "-1" "bob"} [1 byte] @CompletionCallbacks)";
    // This row and the next take the ends of the int range, to check that no digit or sign is lost
    // when a number becomes text.
    QTest::newRow("most negative")
        << INT_MIN << "bob" << INT_MIN << "s"
        << R"(TIMLogin -2147483648 @UserInfo{"-2147483648" "-2147483648" "bob"} [1 byte] @CompletionCallbacks)";
    QTest::newRow("most positive")
        << INT_MAX << "bob" << 7 << "s"
        << R"(TIMLogin 2147483647 @UserInfo{"7" "2147483647" "bob"} [1 byte] @CompletionCallbacks)";
    // 12 and -34 differ in value and sign, so swapping the two in the record would show.
    QTest::newRow("app id and account type apart")
        << 12 << "bob" << -34 << "s"
        << R"(TIMLogin 12 @UserInfo{"-34" "12" "bob"} [1 byte] @CompletionCallbacks)";
    // Lengths count UTF-8 bytes, not characters: the accented letter takes two, so the
    // three-character signature is 4 bytes. In the raw string the \x sequences are literal text,
    // as the journal writes such bytes.
    QTest::newRow("UTF-8 identifier and signature")
        << 1 << QString::fromUtf8("ren\u00e9e \u4e2d") << 2 << QString::fromUtf8("s\u00e9g")
        << R"(TIMLogin 1 @UserInfo{"2" "1" "ren\xc3\xa9e \xe4\xb8\xad"} [4 bytes] @CompletionCallbacks)";
    // A null QString is expected to reach the SDK as "" and 0 bytes; the call is still made rather
    // than dropped.
    QTest::newRow("empty identifier and signature")
        << 1 << QString() << 2 << QString()
        << R"(TIMLogin 1 @UserInfo{"2" "1" ""} [0 bytes] @CompletionCallbacks)";
}

void TestAccountRequests::loginHandsTheSdkItsArguments()
{
    QFETCH(int, appId);
    QFETCH(QString, userId);
    QFETCH(int, accountType);
    QFETCH(QString, signature);
    QFETCH(QString, call);
    QSignalSpy results(Quorvel::getInstance(), &Quorvel::sigResult);
    LogCapture log;

    Quorvel::getInstance()->login(appId, userId, accountType, signature);

    // The whole journal is compared, so a further SDK call by login() would fail the test as well.
    // The request stays pending because no outcome has been given, and no handle may outlive the
    // call.
    QCOMPARE(fixture::journal(), QStringList {call});
    QCOMPARE(timemu::pendingRequests().size(), std::size_t(1));
    QCOMPARE(timemu::liveHandles(), std::vector<std::string>());
    // Nothing is reported before the SDK's outcome.
    QCOMPARE(results.count(), 0);
    QCOMPARE(log.lines(), QStringList());
}

void TestAccountRequests::loginSuccess()
{
    QSignalSpy results(Quorvel::getInstance(), &Quorvel::sigResult);
    Quorvel::getInstance()->login(1, "alice", 2, "sig");
    LogCapture log;

    QVERIFY(timemu::completeNext(timemu::Outcome::succeeded(), timemu::emulatorThread(0)));
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");

    QCOMPARE(log.lines(), QStringList {"Success"});
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.at(0).at(0).value<QJsonObject>(), fixture::resultObject(true, "Login", 0));
}

void TestAccountRequests::loginErrorNamesTheThreadThenReports_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("errorLine");

    QTest::newRow("positive code") << 6206 << R"("Error! code = <6206> desc = <signature expired>")";
    // The inner quotation marks belong to the expected line, since the debug stream quotes a
    // QString.
    QTest::newRow("negative code") << -4 << R"("Error! code = <-4> desc = <signature expired>")";
}

void TestAccountRequests::loginErrorNamesTheThreadThenReports()
{
    QFETCH(int, code);
    QFETCH(QString, errorLine);
    Qt::HANDLE emissionThread = nullptr;
    QList<QJsonObject> results;
    // The direct connection runs the lambda in the thread that emits, which is the one to be
    // recorded; an automatic connection would queue it for the test's thread, where no event loop
    // runs to deliver it. The connection is declared after the locals captured by reference, so it
    // is destroyed before them.
    const ScopedConnection connection(connect(
        Quorvel::getInstance(), &Quorvel::sigResult, this,
        [&](const QJsonObject &result) {
            emissionThread = QThread::currentThreadId();
            results.append(result);
        },
        Qt::DirectConnection));
    Quorvel::getInstance()->login(1, "alice", 2, "sig");
    LogCapture log;

    QVERIFY(timemu::completeNext(
        timemu::Outcome::failed(code, std::string("signature expired")), timemu::emulatorThread(0)));
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");

    // The first check proves that the lambda ran, the second that it ran outside the test's
    // thread.
    QVERIFY(emissionThread);
    QVERIFY(emissionThread != QThread::currentThreadId());
    const QStringList expected {"LoginCallBack:::: " + pointerText(emissionThread), errorLine};
    QCOMPARE(log.lines(), expected);
    QVERIFY(log.contextsEmpty());
    QCOMPARE(results, QList<QJsonObject> {fixture::resultObject(false, "Login", code)});
}

void TestAccountRequests::twoLoginsYieldTwoOutcomes()
{
    QSignalSpy results(Quorvel::getInstance(), &Quorvel::sigResult);
    Quorvel::getInstance()->login(1, "alice", 2, "a");
    Quorvel::getInstance()->login(1, "bob", 2, "b");
    QCOMPARE(fixture::journalOf({"TIMLogin"}).size(), 2);

    // One failure and one success, so that the results can be told apart and their order checked.
    // Neither call names an emulator thread, and the results are read at once without waitIdle().
    // The failure carries no description and must still be reported.
    timemu::completeNext(timemu::Outcome::failed(6208, std::nullopt));
    timemu::completeNext(timemu::Outcome::succeeded());

    QCOMPARE(results.count(), 2);
    QCOMPARE(results.at(0).at(0).value<QJsonObject>(), fixture::resultObject(false, "Login", 6208));
    QCOMPARE(results.at(1).at(0).value<QJsonObject>(), fixture::resultObject(true, "Login", 0));
}

void TestAccountRequests::logoutHandsTheSdkItsRecord()
{
    // Without a log-in before: the SDK decides what that means.
    Quorvel::getInstance()->logout();
    QCOMPARE(fixture::journal(), QStringList {"TIMLogout @CompletionCallbacks"});
    QCOMPARE(timemu::pendingRequests().size(), std::size_t(1));
}

void TestAccountRequests::logoutOutcomes_data()
{
    QTest::addColumn<bool>("success");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("success") << true << 0 << QStringList {"Success"};
    // A failed login writes its thread first; a failed logout must not, so a single line is
    // expected.
    QTest::newRow("failure, only the error line")
        << false << 6014 << QStringList {R"("Error! code = <6014> desc = <not logged in>")"};
}

void TestAccountRequests::logoutOutcomes()
{
    QFETCH(bool, success);
    QFETCH(int, code);
    QFETCH(QStringList, lines);
    QSignalSpy results(Quorvel::getInstance(), &Quorvel::sigResult);
    Quorvel::getInstance()->logout();
    LogCapture log;

    timemu::completeNext(
        success ? timemu::Outcome::succeeded() : timemu::Outcome::failed(code, std::string("not logged in")),
        timemu::emulatorThread(0));
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");

    QCOMPARE(log.lines(), lines);
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.at(0).at(0).value<QJsonObject>(), fixture::resultObject(success, "Logout", code));
}

void TestAccountRequests::identifierAndSignatureAreNeverWritten()
{
    // Both values share the prefix zq7, so one filter finds either of them, even inside a longer
    // line.
    const QString userId = "zq7-user-Xw3k";
    const QString signature = "zq7-sig-Lp9v";
    LogCapture log;
    StdoutCapture out;

    Quorvel::getInstance()->login(1400, userId, 36862, signature);
    timemu::completeNext(timemu::Outcome::succeeded());
    Quorvel::getInstance()->login(1400, userId, 36862, signature);
    timemu::completeNext(
        timemu::Outcome::failed(6206, std::string("bad signature")), timemu::emulatorThread(0));
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");

    const QByteArray written = out.finish();
    QCOMPARE(written, QByteArray());
    const QStringList lines = log.lines();
    // One line from the success and two from the failure, the thread and the error. Without this
    // count, an empty log would pass the filter for zq7 below.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.filter("zq7").size(), 0);
    QCOMPARE(lines.filter("LoginCallBack::::").size(), 1);
}

// As the emulator's README writes it: a host's test of a slow service that
// never sleeps.
void TestAccountRequests::aSlowServiceAnswersWhenTheManualClockGetsThere()
{
    timemu::reset(); // the embedded service answers
    Quorvel *facade = Quorvel::getInstance();
    facade->initIM();
    // The //! markers frame snippets for the documentation, so whatever stands between them is
    // quoted there.
    QSignalSpy results(facade, &Quorvel::sigResult);

    //! [slow-service]
    timemu::setClockMode(timemu::ClockMode::Manual);
    timemu::setServiceDelay(std::chrono::seconds(30)); // a slow service
    facade->login(1400, "alice", 0, "sig");
    timemu::advanceClock(std::chrono::seconds(29)); // no outcome yet
    //! [slow-service]
    QCOMPARE(results.count(), 0);
    //! [slow-service-due]
    timemu::advanceClock(std::chrono::seconds(1)); // "Login" has been reported
    //! [slow-service-due]
    QCOMPARE(results.count(), 1);
    // 29 s and 1 s add up to the 30 s delay, so the outcome is due exactly at the limit and not
    // only past it.
    QCOMPARE(results.at(0).at(0).toJsonObject(), fixture::resultObject(true, "Login", 0));
}

// Runs with a QCoreApplication, so no display is needed. The .moc file is included because the
// class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestAccountRequests)
#include "tst_account_requests.moc"
