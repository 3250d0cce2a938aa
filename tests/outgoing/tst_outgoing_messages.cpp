// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Sending a text or custom data: the SDK calls of each send, and its outcome.
#include "emulator_fixture.h"
#include "log_capture.h"
#include <quorvel/quorvel.h>

#include <QJsonObject>
#include <QtTest>

namespace {

using Send = void (Quorvel::*)(QString, QString);

// Lets a data row hold a plain name instead of a member pointer. An unknown name gives a null
// pointer, and calling through that is undefined, so the rows' names must match the table exactly.
Send sendNamed(const QString &name)
{
    static const QHash<QString, Send> sends {
        {"sendC2CMsg", &Quorvel::sendC2CMsg},
        {"sendC2GMsg", &Quorvel::sendC2GMsg},
        {"sendCustomC2CMsg", &Quorvel::sendCustomC2CMsg},
        {"sendCustomC2GMsg", &Quorvel::sendCustomC2GMsg},
    };
    return sends.value(name);
}

// The calls of one send on a fresh emulator: conversation #1, message #2,
// element #3.
QStringList sendCalls(
    int conversationType, const QString &target, const QString &createElement, const QString &fillElement)
{
    // The text and custom sends differ only in how the element is created and filled. The handles
    // are destroyed straight after SendMsg, so the SDK must not need them for the outcome.
    return {
        "CreateConversation",
        "TIMGetConversation #1 " + QString::number(conversationType) + ' ' + target,
        "CreateTIMMessage",
        createElement,
        fillElement,
        "AddElem #2 #3",
        "SendMsg #1 #2 @CompletionCallbacks",
        "DestroyConversation #1",
        "DestroyTIMMessage #2",
        "DestroyElem #3",
    };
}

QStringList textCalls(int conversationType, const QString &target, const QString &content)
{
    // SetContent is journalled without a length, unlike custom data. The text ends at its first
    // NUL, which a row below relies on.
    return sendCalls(conversationType, target, "CreateMsgTextElem", "SetContent #3 " + content);
}

QStringList customCalls(int conversationType, const QString &target, const QString &data, int length)
{
    // The length is that of the UTF-8 bytes handed over. It is what lets custom data hold a NUL.
    return sendCalls(conversationType, target, "CreateCustomElemHandle",
        "SetCustomElemData #3 " + data + ' ' + QString::number(length));
}

} // namespace

class TestOutgoingMessages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each row too, so handle numbers start again at #1 and no request of an earlier
    // row is left for completeNext to pick.
    void init() { fixture::resetManual(); }

    void sendCallsTheSdkInOrder_data();
    void sendCallsTheSdkInOrder();
    void failureCarriesTheKindAndCode_data();
    void failureCarriesTheKindAndCode();
    void outcomesFollowTheSdksOrder();
};

void TestOutgoingMessages::sendCallsTheSdkInOrder_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QStringList>("calls");
    // The kind tells only peer from group: custom data is expected to report the same C2C or C2G
    // as a text.
    QTest::addColumn<QString>("kind");

    // A string of one U+0000. It has to be joined in at run time, because a literal "ab\0cd"
    // converted to a QString would end at the NUL.
    const QString nul(QChar(0));
    QTest::newRow("text to a peer") << "sendC2CMsg"
                                    << "alice"
                                    << "hello" << textCalls(1, R"("alice")", R"("hello")") << "C2C";
    QTest::newRow("text to a group") << "sendC2GMsg"
                                     << "@TGS#2a"
                                     << "hello" << textCalls(2, R"("@TGS#2a")", R"("hello")") << "C2G";
    // The content {"k":1} is 7 bytes long. The backslashes in the expected line come from the
    // journal's quoting and are not counted.
    QTest::newRow("custom data to a peer")
        << "sendCustomC2CMsg"
        << "alice"
        << R"({"k":1})" << customCalls(1, R"("alice")", R"("{\"k\":1}")", 7) << "C2C";
    QTest::newRow("custom data to a group")
        << "sendCustomC2GMsg"
        << "@TGS#2a"
        << R"({"k":1})" << customCalls(2, R"("@TGS#2a")", R"("{\"k\":1}")", 7) << "C2G";

    QTest::newRow("peer with U+00E9 as UTF-8") << "sendC2CMsg" << QString::fromUtf8("ren\u00e9e") << "hi"
                                               << textCalls(1, R"("ren\xc3\xa9e")", R"("hi")") << "C2C";
    QTest::newRow("group with U+4E2D as UTF-8")
        << "sendCustomC2GMsg" << QString::fromUtf8("\u4e2d\u6587") << "x"
        << customCalls(2, R"("\xe4\xb8\xad\xe6\x96\x87")", R"("x")", 1) << "C2G";
    // A QString holds U+1F600 as two surrogates. They must become one sequence of four bytes, not
    // two of three bytes each.
    QTest::newRow("peer outside the BMP as UTF-8")
        << "sendC2CMsg" << QString::fromUtf8("\U0001F600") << "hi"
        << textCalls(1, R"("\xf0\x9f\x98\x80")", R"("hi")") << "C2C";
    QTest::newRow("empty target") << "sendC2GMsg" << QString() << "hi" << textCalls(2, R"("")", R"("hi")")
                                  << "C2G";

    QTest::newRow("text in UTF-8") << "sendC2GMsg"
                                   << "g" << QString::fromUtf8("caf\u00e9 \u4e2d")
                                   << textCalls(2, R"("g")", R"("caf\xc3\xa9 \xe4\xb8\xad")") << "C2G";
    // Only "ab" reaches the SDK. The custom data row below sends the same content and keeps all 5
    // bytes.
    QTest::newRow("text cut at U+0000")
        << "sendC2CMsg"
        << "alice"
        << "ab" + nul + "cd" << textCalls(1, R"("alice")", R"("ab")") << "C2C";
    QTest::newRow("custom data whole past U+0000")
        << "sendCustomC2CMsg"
        << "alice"
        << "ab" + nul + "cd" << customCalls(1, R"("alice")", R"("ab\x00cd")", 5) << "C2C";
    // The length is 2 + 3 + 4 = 9 bytes. Counting the QString's code units would give 4, since
    // U+1F600 takes two of them.
    QTest::newRow("custom data length in UTF-8 bytes")
        << "sendCustomC2GMsg"
        << "g" << QString::fromUtf8("\u00e9\u4e2d\U0001F600")
        << customCalls(2, R"("g")", R"("\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80")", 9) << "C2G";
    QTest::newRow("empty text") << "sendC2CMsg"
                                << "alice" << QString() << textCalls(1, R"("alice")", R"("")") << "C2C";
    // Empty content is not dropped: the element is still filled, with length 0, and the message is
    // sent.
    QTest::newRow("empty custom data") << "sendCustomC2GMsg"
                                       << "g" << QString() << customCalls(2, R"("g")", R"("")", 0) << "C2G";
}

// Checks the send in two stages. The journal, the handles and the absence of a result are read
// while the request is pending; only then is it completed, and the log and the one result are
// read.
void TestOutgoingMessages::sendCallsTheSdkInOrder()
{
    QFETCH(QString, operation);
    QFETCH(QString, target);
    QFETCH(QString, content);
    QFETCH(QStringList, calls);
    QFETCH(QString, kind);
    QSignalSpy results(Quorvel::getInstance(), &Quorvel::sigResult);
    LogCapture log;

    (Quorvel::getInstance()->*sendNamed(operation))(target, content);

    QCOMPARE(fixture::journal(), calls);
    QCOMPARE(timemu::liveHandles(), std::vector<std::string>());
    // The send itself reports nothing; a result comes only with the SDK's outcome.
    QCOMPARE(results.count(), 0);

    // Completed on an emulator thread, as opposed to the failure test below, so the log and the
    // spy have to wait for waitIdle.
    QVERIFY(timemu::completeNext(timemu::Outcome::succeeded(), timemu::emulatorThread(0)));
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");
    QCOMPARE(log.lines(), QStringList {"Success"});
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.at(0).at(0).value<QJsonObject>(), fixture::resultObject(true, kind, 0));
}

void TestOutgoingMessages::failureCarriesTheKindAndCode_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("kind");

    QTest::newRow("text to a peer") << "sendC2CMsg"
                                    << "C2C";
    QTest::newRow("text to a group") << "sendC2GMsg"
                                     << "C2G";
    QTest::newRow("custom data to a peer") << "sendCustomC2CMsg"
                                           << "C2C";
    QTest::newRow("custom data to a group") << "sendCustomC2GMsg"
                                            << "C2G";
}

void TestOutgoingMessages::failureCarriesTheKindAndCode()
{
    QFETCH(QString, operation);
    QFETCH(QString, kind);
    QSignalSpy results(Quorvel::getInstance(), &Quorvel::sigResult);
    (Quorvel::getInstance()->*sendNamed(operation))("nobody", "x");
    // Starts after the send, so the only lines it can hold are those of the outcome.
    LogCapture log;

    // No thread is named and nothing is waited for afterwards. The checks below therefore need the
    // outcome to be handled before completeNext returns.
    QVERIFY(timemu::completeNext(timemu::Outcome::failed(20003, std::string("invalid peer"))));

    // The outer quote marks are part of the logged line, as they are when qDebug prints a QString.
    // The raw literal keeps them.
    const QStringList lines {R"("Error! code = <20003> desc = <invalid peer>")"};
    QCOMPARE(log.lines(), lines);
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.at(0).at(0).value<QJsonObject>(), fixture::resultObject(false, kind, 20003));
}

// Two sends are pending at once and are completed in reverse. Each outcome must find the kind of
// its own request, and results must come in the order of completion rather than of sending.
void TestOutgoingMessages::outcomesFollowTheSdksOrder()
{
    QSignalSpy results(Quorvel::getInstance(), &Quorvel::sigResult);
    Quorvel::getInstance()->sendC2CMsg("alice", "first");
    Quorvel::getInstance()->sendCustomC2GMsg("g", "second");
    // A copy taken before either request is completed, so both ids stay at hand. Element 0 is the
    // text to a peer and element 1 the custom data to a group.
    const std::vector<timemu::PendingRequest> pending = timemu::pendingRequests();
    QCOMPARE(pending.size(), std::size_t(2));

    // The failure has no description, only a code, and must still give a result with that code.
    QVERIFY(timemu::complete(pending.at(1).id, timemu::Outcome::failed(10017, std::nullopt)));
    QVERIFY(timemu::complete(pending.at(0).id, timemu::Outcome::succeeded()));

    QCOMPARE(results.count(), 2);
    // The request sent second was completed first, so its failure with C2G and 10017 leads and the
    // peer's success follows.
    QCOMPARE(results.at(0).at(0).value<QJsonObject>(), fixture::resultObject(false, "C2G", 10017));
    QCOMPARE(results.at(1).at(0).value<QJsonObject>(), fixture::resultObject(true, "C2C", 0));
    QCOMPARE(timemu::liveHandles(), std::vector<std::string>());
}

QTEST_GUILESS_MAIN(TestOutgoingMessages)
#include "tst_outgoing_messages.moc"
