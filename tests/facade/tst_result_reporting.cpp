// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Request outcomes through the generic completion pair: the debug line, then
// one sigResult with a result object of its own.
#include "concurrent_results.h"
#include "emulator_fixture.h"
#include "log_capture.h"
#include "request_kinds.h"
#include "result_reporting.h"
#include "scoped_connection.h"
#include <quorvel/quorvel.h>

#include <QJsonObject>
#include <QtTest>

#include <climits>
#include <optional>

using namespace quorvel;

// Lets the optional travel in a QVariant, which is how Qt Test stores data columns. It has to
// stand outside any namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(std::optional<std::string>)

namespace {

// Turns a kind known only at run time, from a data row, into the record that a template makes for
// a kind fixed at compile time. A kind that is not in the table gives a null pointer.
const CompletionCallbacks *genericRecord(const QString &kind)
{
    static const QHash<QString, const CompletionCallbacks *> records {
        {kKindLogout, &genericCompletion<kKindLogout>},
        {kKindC2C, &genericCompletion<kKindC2C>},
        {kKindC2G, &genericCompletion<kKindC2G>},
        {kKindC2CFile, &genericCompletion<kKindC2CFile>},
        {kKindC2GFile, &genericCompletion<kKindC2GFile>},
        {kKindCreateGroup, &genericCompletion<kKindCreateGroup>},
        {kKindJoinGroup, &genericCompletion<kKindJoinGroup>},
        {kKindQuitGroup, &genericCompletion<kKindQuitGroup>},
        // Only the pair's success function serves "Login", and only its
        // error function "MemberList"; both are tested here through the record.
        {kKindLogin, &genericCompletion<kKindLogin>},
        {kKindMemberList, &genericCompletion<kKindMemberList>},
    };
    return records.value(kind);
}

// Starts a request that holds the record, so the emulator completes it.
void startRequestWith(const CompletionCallbacks *record)
{
    // TIMLogout takes nothing but the record, so it can carry any kind: the kind in the result
    // comes from the record, not from the SDK function. A failed QCOMPARE leaves only this helper,
    // and the calling test goes on.
    QCOMPARE(TIMLogout(record), 0);
}

} // namespace

// Each test starts a request with a chosen record, completes it through the emulator with a chosen
// outcome, and compares the log and the emitted objects.
class TestResultReporting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // With manual completion, a test decides when each outcome arrives and in what order.
    void init() { fixture::resetManual(); }

    void successWritesOneLineThenReports_data();
    void successWritesOneLineThenReports();
    void errorWritesOneLineThenReports_data();
    void errorWritesOneLineThenReports();
    void lineIsWrittenBeforeTheSignal();
    void eachOutcomeGetsItsOwnObject();
    void outcomesOnTwoThreadsAtOnce();
    void kindNamesAreFixedText();
};

// MemberList has no row, since the facade does not use the pair's success function for it.
void TestResultReporting::successWritesOneLineThenReports_data()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind : {kKindLogin, kKindLogout, kKindC2C, kKindC2G, kKindC2CFile, kKindC2GFile,
             kKindCreateGroup, kKindJoinGroup, kKindQuitGroup})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void TestResultReporting::successWritesOneLineThenReports()
{
    QFETCH(QString, kind);
    QSignalSpy results(Quorvel::getInstance(), &Quorvel::sigResult);
    LogCapture log;

    startRequestWith(genericRecord(kind));
    // The checks below follow without a wait, so they depend on completeNext() running the
    // callback before it returns.
    QVERIFY(timemu::completeNext(timemu::Outcome::succeeded()));

    QCOMPARE(log.lines(), QStringList {"Success"});
    QVERIFY(log.contextsEmpty());
    QCOMPARE(results.count(), 1);
    const QJsonObject result = results.at(0).at(0).value<QJsonObject>();
    QCOMPARE(result, fixture::resultObject(true, kind, 0));
    // QJsonObject returns its keys sorted. "RequstType" is the spelling that the emitted object
    // really has, so it must stay as it is.
    QCOMPARE(result.keys(), (QStringList {"ErrorCode", "RequstType", "Success"}));
}

void TestResultReporting::errorWritesOneLineThenReports_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<std::optional<std::string>>("description");
    // The whole expected line, including the quotes that QDebug puts around a QString.
    QTest::addColumn<QString>("line");

    QTest::newRow("Logout, plain") << "Logout" << 6014 << std::optional<std::string>("not logged in")
                                   << R"("Error! code = <6014> desc = <not logged in>")";
    QTest::newRow("C2C, negative code")
        << "C2C" << -3 << std::optional<std::string>("timeout") << R"("Error! code = <-3> desc = <timeout>")";
    QTest::newRow("C2G, most negative code") << "C2G" << INT_MIN << std::optional<std::string>("x")
                                             << R"("Error! code = <-2147483648> desc = <x>")";
    // ErrorCode is 0 here just as after a success, so only the Success field tells the two apart.
    QTest::newRow("C2CFile, zero code is still a failure")
        << "C2CFile" << 0 << std::optional<std::string>("odd") << R"("Error! code = <0> desc = <odd>")";
    // No description at all logs the same as an empty one: nothing between the angle brackets.
    QTest::newRow("C2GFile, null description")
        << "C2GFile" << 7 << std::optional<std::string>() << R"("Error! code = <7> desc = <>")";
    QTest::newRow("CreateGroup, empty description")
        << "CreateGroup" << 10025 << std::optional<std::string>("") << R"("Error! code = <10025> desc = <>")";
    // The bytes must be decoded as UTF-8: c3 a9 is one letter, and e4 b8 ad is one character.
    // QDebug prints both unescaped.
    QTest::newRow("JoinGroup, UTF-8 description")
        << "JoinGroup" << 10010 << std::optional<std::string>("caf\xc3\xa9 \xe4\xb8\xad")
        << QString::fromUtf8("\"Error! code = <10010> desc = <caf\u00e9 \u4e2d>\"");
    // If the description went in before the code, a %1 inside it could be taken for a marker and
    // replaced. The text must come through untouched.
    QTest::newRow("QuitGroup, place markers stay")
        << "QuitGroup" << 1 << std::optional<std::string>("%1 and %2 and %3")
        << R"("Error! code = <1> desc = <%1 and %2 and %3>")";
    // Qt 5 and Qt 6 escape the same way inside the quotes.
    QTest::newRow("Logout, quotes, backslash and control characters")
        << "Logout" << 5 << std::optional<std::string>("say \"hi\" \\ \t\x07\x7f")
        << R"("Error! code = <5> desc = <say \"hi\" \\ \t\u0007\u007F>")";
    QTest::newRow("MemberList") << "MemberList" << 10007 << std::optional<std::string>("no such group")
                                << R"("Error! code = <10007> desc = <no such group>")";
}

void TestResultReporting::errorWritesOneLineThenReports()
{
    QFETCH(QString, kind);
    QFETCH(int, code);
    QFETCH(std::optional<std::string>, description);
    QFETCH(QString, line);
    QSignalSpy results(Quorvel::getInstance(), &Quorvel::sigResult);
    LogCapture log;

    startRequestWith(genericRecord(kind));
    QVERIFY(timemu::completeNext(timemu::Outcome::failed(code, description)));

    QCOMPARE(log.lines(), QStringList {line});
    QVERIFY(log.contextsEmpty());
    QCOMPARE(results.count(), 1);
    const QJsonObject result = results.at(0).at(0).value<QJsonObject>();
    QCOMPARE(result, fixture::resultObject(false, kind, code));
    // toInt() falls back to 0 for a value that is no whole int, so this shows that even INT_MIN
    // survives being stored as a JSON number.
    QCOMPARE(result.value("ErrorCode").toInt(), code);
}

void TestResultReporting::lineIsWrittenBeforeTheSignal()
{
    LogCapture log;
    QStringList linesAtEmission;
    // The direct connection copies the log at the moment of emission. Had the signal come before
    // the line, the first copy would be empty and the second would hold only "Success".
    const ScopedConnection connection(connect(
        Quorvel::getInstance(), &Quorvel::sigResult, this, [&] { linesAtEmission = log.lines(); },
        Qt::DirectConnection));
    startRequestWith(genericRecord("C2C"));
    startRequestWith(genericRecord("C2C"));
    timemu::completeNext(timemu::Outcome::succeeded());
    QCOMPARE(linesAtEmission, QStringList {"Success"});
    timemu::completeNext(timemu::Outcome::failed(2, std::string("d")));
    QCOMPARE(linesAtEmission, (QStringList {"Success", R"("Error! code = <2> desc = <d>")"}));
}

void TestResultReporting::eachOutcomeGetsItsOwnObject()
{
    // Holds on to the first object while the second outcome is reported, so that any change made
    // to a shared object would show up in kept.at(0).
    QList<QJsonObject> kept;
    const ScopedConnection connection(connect(
        Quorvel::getInstance(), &Quorvel::sigResult, this, [&](const QJsonObject &obj) { kept.append(obj); },
        Qt::DirectConnection));
    startRequestWith(genericRecord("JoinGroup"));
    startRequestWith(genericRecord("QuitGroup"));
    // Completes the requests in the order they were started: JoinGroup succeeds, then QuitGroup
    // fails.
    timemu::completeNext(timemu::Outcome::succeeded());
    timemu::completeNext(timemu::Outcome::failed(9, std::nullopt));

    QCOMPARE(kept.size(), 2);
    QCOMPARE(kept.at(0), fixture::resultObject(true, "JoinGroup", 0));
    QCOMPARE(kept.at(1), fixture::resultObject(false, "QuitGroup", 9));
}

void TestResultReporting::outcomesOnTwoThreadsAtOnce()
{
    ConcurrentResults results(2);
    startRequestWith(genericRecord("C2C"));
    startRequestWith(genericRecord("C2G"));
    const auto pending = timemu::pendingRequests();
    QCOMPARE(pending.size(), std::size_t(2));
    QVERIFY(timemu::complete(pending[0].id, timemu::Outcome::succeeded(), timemu::emulatorThread(0)));
    QVERIFY(timemu::complete(
        pending[1].id, timemu::Outcome::failed(5, std::string("e")), timemu::emulatorThread(1)));
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");

    QVERIFY(results.overlapped());
    QVERIFY(results.ranOnSeparateThreads());
    QVERIFY(results.objects().contains(fixture::resultObject(true, "C2C", 0)));
    QVERIFY(results.objects().contains(fixture::resultObject(false, "C2G", 5)));
}

void TestResultReporting::kindNamesAreFixedText()
{
    QCOMPARE(kindName<kKindLogin>(), QString("Login"));
    QCOMPARE(kindName<kKindMemberList>(), QString("MemberList"));
    // This kind has no entry in genericRecord(), so its name is checked only here.
    QCOMPARE(kindName<kKindReceiveFile>(), QString("ReceiveFile"));
    // The same characters every time, not a string made per call.
    QCOMPARE(kindName<kKindC2C>().constData(), kindName<kKindC2C>().constData());
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestResultReporting)
#include "tst_result_reporting.moc"
