// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Creating, joining and leaving groups, and what the SDK is handed for each
// of the four group requests.
#include "emulator_fixture.h"
#include "log_capture.h"
#include <quorvel/quorvel.h>

#include <QJsonObject>
#include <QtTest>

#include <functional>

namespace {

using Request = std::function<void(Quorvel *, const QString &)>;

// Maps each request's name, as it appears in the result object, to the facade method that sends
// it. A member pointer stored in std::function takes the facade as its first argument. The table
// is built on the first call and shared afterwards.
const QHash<QString, Request> &requestsByKind()
{
    static const QHash<QString, Request> requests {
        {"CreateGroup", &Quorvel::createGroup},
        {"JoinGroup", &Quorvel::joinGroup},
        {"QuitGroup", &Quorvel::quitGroup},
    };
    return requests;
}

} // namespace

// Sends group requests through the facade and checks two sides: what the journal shows the SDK was
// handed, and what sigResult reports once the emulator completes the request. Requests stay
// pending until a test completes them, so both moments can be checked separately.
class TestGroupRequests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { fixture::resetManual(); }

    void createGroupDescribesAChatRoom_data();
    void createGroupDescribesAChatRoom();
    void refusedCreationStillReleasesTheInfo();
    void everyRequestNamesTheGroupByTheSameBytes_data();
    void everyRequestNamesTheGroupByTheSameBytes();
    void outcomesGoThroughTheGenericPair_data();
    void outcomesGoThroughTheGenericPair();
};

// The length column counts UTF-8 bytes, not characters. Two CJK characters of three bytes each
// give 6, and three ASCII letters plus one two-byte letter give 5.
void TestGroupRequests::createGroupDescribesAChatRoom_data()
{
    QTest::addColumn<QString>("groupId");
    QTest::addColumn<QString>("bytes");
    QTest::addColumn<int>("length");
    QTest::newRow("ascii") << "team-42"
                           << R"("team-42")" << 7;
    QTest::newRow("two three-byte characters")
        << QString::fromUtf8("\u4e2d\u6587") << R"("\xe4\xb8\xad\xe6\x96\x87")" << 6;
    QTest::newRow("latin-1 character") << QString::fromUtf8("caf\u00e9") << R"("caf\xc3\xa9")" << 5;
    QTest::newRow("empty is an empty string, not null") << ""
                                                        << R"("")" << 0;
}

void TestGroupRequests::createGroupDescribesAChatRoom()
{
    QFETCH(QString, groupId);
    QFETCH(QString, bytes);
    QFETCH(int, length);
    QSignalSpy results(Quorvel::getInstance(), &Quorvel::sigResult);

    Quorvel::getInstance()->createGroup(groupId);

    // The order matters here: the info is filled in before the create call uses it, and destroyed
    // only after that call. The identifier also serves as the group name, this time with its byte
    // length.
    const QStringList expected {
        "CreateNewGroupInfoHandle",
        "SetNewGroupInfoId #1 " + bytes,
        QString("SetNewGroupInfoGroupName #1 %1 %2").arg(bytes).arg(length),
        R"(SetNewGroupInfoGroupType #1 "ChatRoom")",
        "TIMCreateGroupV2 #1 @CompletionCallbacks",
        "DestroyNewGroupInfoHandle #1",
    };
    QCOMPARE(fixture::journal(), expected);
    QVERIFY(timemu::liveHandles().empty());
    // The request has been sent but not completed, so no result may have been reported yet.
    QCOMPARE(results.count(), 0);
}

// A refused request leaves nothing pending, so no completion will come that could release the
// handle. createGroup has to release it before returning.
void TestGroupRequests::refusedCreationStillReleasesTheInfo()
{
    // Has to be set before createGroup, because it applies to the next call of that name.
    timemu::refuseNextCall("TIMCreateGroupV2", timemu::kStatusBadArgument);
    Quorvel::getInstance()->createGroup("g1");
    QVERIFY(timemu::liveHandles().empty());
    QVERIFY(timemu::pendingRequests().empty());
}

void TestGroupRequests::everyRequestNamesTheGroupByTheSameBytes_data()
{
    QTest::addColumn<QString>("groupId");
    QTest::addColumn<QString>("bytes");
    QTest::newRow("ascii") << "g1"
                           << R"("g1")";
    QTest::newRow("latin-1 character") << QString::fromUtf8("caf\u00e9") << R"("caf\xc3\xa9")";
    // Latin-1 cannot hold these characters, so a request that converted through it would hand over
    // different bytes from the others.
    QTest::newRow("characters outside latin-1")
        << QString::fromUtf8("\u4e2d\u6587") << R"("\xe4\xb8\xad\xe6\x96\x87")";
}

void TestGroupRequests::everyRequestNamesTheGroupByTheSameBytes()
{
    QFETCH(QString, groupId);
    QFETCH(QString, bytes);
    Quorvel *facade = Quorvel::getInstance();

    facade->createGroup(groupId);
    facade->joinGroup(groupId);
    facade->quitGroup(groupId);
    facade->queryGroupMemberList(groupId);

    // The application to join always says "hello".
    const QStringList expected {
        "SetNewGroupInfoId #1 " + bytes,
        "TIMApplyJoinGroup " + bytes + R"( "hello" @CompletionCallbacks)",
        "TIMQuitGroup " + bytes + " @CompletionCallbacks",
        "TIMGetGroupMembers " + bytes + " @MemberListCallbacks",
    };
    // Keeps the four calls that name the group and leaves out the rest of the creation sequence.
    QCOMPARE(
        fixture::journalOf({"SetNewGroupInfoId", "TIMApplyJoinGroup", "TIMQuitGroup", "TIMGetGroupMembers"}),
        expected);
}

void TestGroupRequests::outcomesGoThroughTheGenericPair_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("success");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("line");
    // Three kinds with two outcomes each give six rows. A success logs one plain word, and a
    // failure logs the code and the description.
    for (const char *kind : {"CreateGroup", "JoinGroup", "QuitGroup"}) {
        QTest::addRow("%s succeeds", kind) << kind << true << 0 << "Success";
        QTest::addRow("%s fails", kind)
            << kind << false << -10010 << R"("Error! code = <-10010> desc = <refused>")";
    }
}

void TestGroupRequests::outcomesGoThroughTheGenericPair()
{
    QFETCH(QString, kind);
    QFETCH(bool, success);
    QFETCH(int, code);
    QFETCH(QString, line);
    QSignalSpy results(Quorvel::getInstance(), &Quorvel::sigResult);

    // The kind must be a key of the table: an unknown one would give an empty function, and
    // calling that throws.
    requestsByKind().value(kind)(Quorvel::getInstance(), "g1");
    QCOMPARE(results.count(), 0);
    // Capturing starts after the request is sent, so the single expected line is the one written
    // on completion.
    LogCapture log;
    QVERIFY(timemu::completeNext(
        success ? timemu::Outcome::succeeded() : timemu::Outcome::failed(code, std::string("refused"))));

    QCOMPARE(log.lines(), QStringList {line});
    QCOMPARE(results.count(), 1);
    // The result names the kind of request it belongs to, which is how a listener tells the three
    // apart on one shared signal.
    QCOMPARE(results.at(0).at(0).value<QJsonObject>(), fixture::resultObject(success, kind, code));
}

QTEST_GUILESS_MAIN(TestGroupRequests)
#include "tst_group_requests.moc"
