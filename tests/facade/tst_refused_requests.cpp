// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A request that the SDK refuses at once still ends in one sigResult: the
// record's own error function runs on the calling thread, with the status as
// the code and no description.
#include "emulator_fixture.h"
#include "log_capture.h"
#include "scoped_connection.h"
#include <quorvel/quorvel.h>

#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <climits>
#include <functional>

namespace {

using Request = std::function<void(Quorvel *)>;

struct RefusableRequest {
    const char *kind;
    const char *operation;
    Request start;
};

// By the facade function that starts each.
const QHash<QString, RefusableRequest> &requestsByFunction()
{
    static const QHash<QString, RefusableRequest> requests {
        {"login", {"Login", "TIMLogin", [](Quorvel *q) { q->login(1400, "alice", 0, "sig"); }}},
        {"logout", {"Logout", "TIMLogout", [](Quorvel *q) { q->logout(); }}},
        {"sendC2CMsg", {"C2C", "SendMsg", [](Quorvel *q) { q->sendC2CMsg("bob", "hi"); }}},
        {"sendCustomC2CMsg", {"C2C", "SendMsg", [](Quorvel *q) { q->sendCustomC2CMsg("bob", "data"); }}},
        {"sendC2GMsg", {"C2G", "SendMsg", [](Quorvel *q) { q->sendC2GMsg("g1", "hi"); }}},
        {"sendCustomC2GMsg", {"C2G", "SendMsg", [](Quorvel *q) { q->sendCustomC2GMsg("g1", "data"); }}},
        {"sendC2CFile", {"C2CFile", "SendMsg", [](Quorvel *q) { q->sendC2CFile("bob", "no-such-file"); }}},
        {"sendC2GFile", {"C2GFile", "SendMsg", [](Quorvel *q) { q->sendC2GFile("g1", "no-such-file"); }}},
        {"createGroup", {"CreateGroup", "TIMCreateGroupV2", [](Quorvel *q) { q->createGroup("g1"); }}},
        {"joinGroup", {"JoinGroup", "TIMApplyJoinGroup", [](Quorvel *q) { q->joinGroup("g1"); }}},
        {"quitGroup", {"QuitGroup", "TIMQuitGroup", [](Quorvel *q) { q->quitGroup("g1"); }}},
        {"queryGroupMemberList",
            {"MemberList", "TIMGetGroupMembers", [](Quorvel *q) { q->queryGroupMemberList("g1"); }}},
    };
    return requests;
}

// Spells a thread id as the debug log does, in lower-case hex: 255 becomes "0xff".
QString pointerText(Qt::HANDLE pointer)
{
    return "0x" + QString::number(reinterpret_cast<quintptr>(pointer), 16);
}

} // namespace

class TestRefusedRequests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // In manual mode a request that was accepted stays pending until a test completes it. Runs
    // before each data row as well.
    void init() { fixture::resetManual(); }

    void refusalIsTheOutcome_data();
    void refusalIsTheOutcome();
    void acceptedRequestReportsNothingYet();
};

void TestRefusedRequests::refusalIsTheOutcome_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<int>("status");

    QTest::newRow("login") << "login" << -2;
    QTest::newRow("logout") << "logout" << 9;
    QTest::newRow("sendC2CMsg") << "sendC2CMsg" << -1;
    QTest::newRow("sendCustomC2CMsg") << "sendCustomC2CMsg" << 6014;
    QTest::newRow("sendC2GMsg") << "sendC2GMsg" << -3;
    QTest::newRow("sendCustomC2GMsg") << "sendCustomC2GMsg" << INT_MIN;
    QTest::newRow("sendC2CFile") << "sendC2CFile" << 70006;
    QTest::newRow("sendC2GFile") << "sendC2GFile" << INT_MAX;
    QTest::newRow("createGroup") << "createGroup" << -2;
    QTest::newRow("joinGroup") << "joinGroup" << 3;
    QTest::newRow("quitGroup") << "quitGroup" << 4;
    QTest::newRow("queryGroupMemberList") << "queryGroupMemberList" << -7;
}

void TestRefusedRequests::refusalIsTheOutcome()
{
    QFETCH(QString, function);
    QFETCH(int, status);
    QVERIFY(requestsByFunction().contains(function));
    const RefusableRequest request = requestsByFunction().value(function);
    const QString kind = request.kind;
    QList<QJsonObject> results;
    QList<Qt::HANDLE> threads;
    const ScopedConnection connection(QObject::connect(
        Quorvel::getInstance(), &Quorvel::sigResult, this,
        [&](const QJsonObject &result) {
            results.append(result);
            threads.append(QThread::currentThreadId());
        },
        Qt::DirectConnection));
    QVERIFY(timemu::refuseNextCall(request.operation, status));
    LogCapture log;

    request.start(Quorvel::getInstance());

    // Reported before the call returned, on this thread, and only once.
    QCOMPARE(results, QList<QJsonObject> {fixture::resultObject(false, kind, status)});
    QCOMPARE(threads, QList<Qt::HANDLE> {QThread::currentThreadId()});
    QStringList expected;
    if (kind == "Login")
        expected << "LoginCallBack:::: " + pointerText(QThread::currentThreadId());
    expected << QString(R"("Error! code = <%1> desc = <>")").arg(status);
    if (kind.endsWith("File"))
        expected.prepend("0"); // the character count of a file that is not there
    QCOMPARE(log.lines(), expected);
    QVERIFY(timemu::pendingRequests().empty());
    QVERIFY(timemu::liveHandles().empty());
}

void TestRefusedRequests::acceptedRequestReportsNothingYet()
{
    QSignalSpy results(Quorvel::getInstance(), &Quorvel::sigResult);
    for (const RefusableRequest &request : requestsByFunction())
        request.start(Quorvel::getInstance());
    QCOMPARE(results.count(), 0);
    QCOMPARE(timemu::pendingRequests().size(), std::size_t(requestsByFunction().size()));
}

QTEST_GUILESS_MAIN(TestRefusedRequests)
#include "tst_refused_requests.moc"
