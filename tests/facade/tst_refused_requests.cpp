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
    const char *operation;
    Request start;
};

const QHash<QString, RefusableRequest> &requestsByKind()
{
    static const QHash<QString, RefusableRequest> requests {
        {"Login", {"TIMLogin", [](Quorvel *q) { q->login(1400, "alice", 0, "sig"); }}},
        {"Logout", {"TIMLogout", [](Quorvel *q) { q->logout(); }}},
        {"C2C", {"SendMsg", [](Quorvel *q) { q->sendC2CMsg("bob", "hi"); }}},
        {"C2G", {"SendMsg", [](Quorvel *q) { q->sendCustomC2GMsg("g1", "data"); }}},
        {"C2CFile", {"SendMsg", [](Quorvel *q) { q->sendC2CFile("bob", "no-such-file"); }}},
        {"C2GFile", {"SendMsg", [](Quorvel *q) { q->sendC2GFile("g1", "no-such-file"); }}},
        {"CreateGroup", {"TIMCreateGroupV2", [](Quorvel *q) { q->createGroup("g1"); }}},
        {"JoinGroup", {"TIMApplyJoinGroup", [](Quorvel *q) { q->joinGroup("g1"); }}},
        {"QuitGroup", {"TIMQuitGroup", [](Quorvel *q) { q->quitGroup("g1"); }}},
        {"MemberList", {"TIMGetGroupMembers", [](Quorvel *q) { q->queryGroupMemberList("g1"); }}},
    };
    return requests;
}

QString pointerText(Qt::HANDLE pointer)
{
    return "0x" + QString::number(reinterpret_cast<quintptr>(pointer), 16);
}

} // namespace

class TestRefusedRequests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { fixture::resetManual(); }

    void refusalIsTheOutcome_data();
    void refusalIsTheOutcome();
    void acceptedRequestReportsNothingYet();
};

void TestRefusedRequests::refusalIsTheOutcome_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");

    QTest::newRow("Login") << "Login" << -2;
    QTest::newRow("Logout") << "Logout" << 9;
    QTest::newRow("C2C text") << "C2C" << -1;
    QTest::newRow("C2G custom data") << "C2G" << INT_MIN;
    QTest::newRow("C2CFile") << "C2CFile" << 70006;
    QTest::newRow("C2GFile") << "C2GFile" << INT_MAX;
    QTest::newRow("CreateGroup") << "CreateGroup" << -2;
    QTest::newRow("JoinGroup") << "JoinGroup" << 3;
    QTest::newRow("QuitGroup") << "QuitGroup" << 4;
    QTest::newRow("MemberList") << "MemberList" << -7;
}

void TestRefusedRequests::refusalIsTheOutcome()
{
    QFETCH(QString, kind);
    QFETCH(int, status);
    const RefusableRequest request = requestsByKind().value(kind);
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
    for (const RefusableRequest &request : requestsByKind())
        request.start(Quorvel::getInstance());
    QCOMPARE(results.count(), 0);
    QCOMPARE(timemu::pendingRequests().size(), std::size_t(requestsByKind().size()));
}

QTEST_GUILESS_MAIN(TestRefusedRequests)
#include "tst_refused_requests.moc"
