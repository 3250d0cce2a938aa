// QuorvelClient on the emulator in manual mode: outcomes reach the requests
// they belong to, and what the SDK delivers on its own threads arrives on
// the client's thread.
#include "quorvel_client.h"

#include <tim_emulator.h>

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <memory>

// Runs the client on an emulator that holds requests until the test completes them, so the test
// decides the order and the result of the outcomes. A test calls the client, completes the pending
// request on an emulator thread, and then lets the event loop run until the outcome reaches the
// client's thread. Results are collected by watch() or by signal spies. The emulator is reset and
// put in manual mode before the client is made, and each test gets a client of its own.
class TestDesktopClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void outcomesGoToTheOldestRequestOfTheirKind();
    void requestsDeletedEarlyStillTakeTheirOutcome();
    void receivedFileIsCopiedAndHandedToTheClientThread();
    void failedDownloadIsReported();

private:
    std::unique_ptr<QuorvelClient> m_client;
};

namespace {

// Generous, for a loaded machine and valgrind: each wait ends with its condition.
constexpr int kWaitMs = 30000;

// What a request finished with, read while it still exists: the client
// deletes it after finished().
struct Finished {
    int count = 0;
    bool succeeded = false;
    // Starts at -1 because 0 is the code of a success, so an outcome that never came cannot pass
    // for one.
    int code = -1;
    QString target;
    QStringList members;
};

// The record is shared between the caller and the handler, so it can still be read after the
// request has been deleted. The count shows a second finished() as well as a missing one.
std::shared_ptr<Finished> watch(QuorvelRequest *request)
{
    auto finished = std::make_shared<Finished>();
    QObject::connect(request, &QuorvelRequest::finished, request, [request, finished] {
        ++finished->count;
        finished->succeeded = request->succeeded();
        finished->code = request->errorCode();
        finished->target = request->target();
        finished->members = request->members();
    });
    return finished;
}

// Gives the id of the first pending request with this operation and target, or 0 when there is
// none.
uint64_t pendingId(const std::string &operation, const std::string &target)
{
    for (const timemu::PendingRequest &request : timemu::pendingRequests()) {
        if (request.operation == operation && request.target == target)
            return request.id;
    }
    return 0;
}

} // namespace

void TestDesktopClient::init()
{
    timemu::reset();
    // Set after the reset, so the reset cannot undo it, and before the client starts, so its first
    // request is already held back.
    timemu::setRequestMode(timemu::RequestMode::Manual);
    m_client = std::make_unique<QuorvelClient>();
    m_client->start();
}

void TestDesktopClient::cleanup()
{
    m_client.reset();
}

void TestDesktopClient::outcomesGoToTheOldestRequestOfTheirKind()
{
    QuorvelRequest *firstRequest
        = m_client->sendText(QuorvelClient::Target::Peer, QStringLiteral("echo"), QStringLiteral("a"));
    QCOMPARE(firstRequest->kind(), QStringLiteral("C2C"));
    const auto first = watch(firstRequest);
    const auto group = watch(m_client->createGroup(QStringLiteral("team")));
    const auto second
        = watch(m_client->sendText(QuorvelClient::Target::Peer, QStringLiteral("bob"), QStringLiteral("b")));
    const auto members = watch(m_client->queryMembers(QStringLiteral("lobby")));

    // Out of request order across kinds, in order within one.
    QVERIFY(timemu::complete(pendingId("TIMGetGroupMembers", "lobby"),
        [] {
            // The outcome is built in place by a lambda that is called at once, because the member
            // list has to be filled in before it is handed over.
            timemu::Outcome outcome;
            outcome.members = {std::string("echo"), std::string("alice")};
            return outcome;
        }(),
        timemu::emulatorThread(0)));
    QVERIFY(timemu::complete(pendingId("TIMCreateGroupV2", "team"), timemu::Outcome::failed(70010, "group already exists"),
        timemu::emulatorThread(0)));
    // Both texts are requests of the kind C2C, and an outcome goes to the oldest one still open.
    // echo's text was sent first and is completed first, so error 6014 must land on it and the
    // success on bob's.
    QVERIFY(timemu::complete(pendingId("SendMsg", "echo"), timemu::Outcome::failed(6014, "network down"),
        timemu::emulatorThread(0)));
    QVERIFY(timemu::complete(pendingId("SendMsg", "bob"), timemu::Outcome::succeeded(), timemu::emulatorThread(0)));

    // This outcome was given last, on the same emulator thread as the others, so once it has
    // arrived the other three must be there too and need no wait.
    QTRY_COMPARE_WITH_TIMEOUT(second->count, 1, kWaitMs);
    QCOMPARE(first->count, 1);
    QCOMPARE(group->count, 1);
    QCOMPARE(members->count, 1);
    QVERIFY(!first->succeeded);
    QCOMPARE(first->code, 6014);
    QVERIFY(second->succeeded);
    QCOMPARE(second->code, 0);
    QVERIFY(!group->succeeded);
    QCOMPARE(group->code, 70010);
    QVERIFY(members->succeeded);
    QCOMPARE(members->members, QStringList({QStringLiteral("echo"), QStringLiteral("alice")}));
}

void TestDesktopClient::requestsDeletedEarlyStillTakeTheirOutcome()
{
    // The object is deleted, but its request is still open at the emulator. Its outcome must be
    // used up by the deleted request, otherwise the one for the lobby would be given to "team".
    delete m_client->joinGroup(QStringLiteral("lobby"));
    const auto kept = watch(m_client->joinGroup(QStringLiteral("team")));

    // Two completions show that deleting the object did not withdraw its request.
    QCOMPARE(timemu::completeAll(timemu::Outcome::succeeded(), timemu::emulatorThread(0)), std::size_t(2));
    QTRY_COMPARE_WITH_TIMEOUT(kept->count, 1, kWaitMs);
    QCOMPARE(kept->target, QStringLiteral("team"));
    QVERIFY(kept->succeeded);
}

void TestDesktopClient::receivedFileIsCopiedAndHandedToTheClientThread()
{
    QSignalSpy announced(m_client.get(), &QuorvelClient::messageReceived);
    QThread *clientThread = QThread::currentThread();
    QThread *receivedOn = nullptr;
    QByteArray received;
    QString receivedName;
    connect(m_client.get(), &QuorvelClient::fileReceived, this, [&](const QString &name, const QByteArray &bytes) {
        receivedOn = QThread::currentThread();
        receivedName = name;
        received = bytes;
    });

    // The length is given because of the NUL inside: 6 letters, the NUL and the 10 characters
    // after it make 17. A copy that stopped at the NUL would have 6.
    const std::string bytes("report\0with a NUL", 17);
    timemu::Element file;
    file.type = kElemFile;
    file.content = "/home/bob/report.bin";
    file.fileBytes = bytes;
    timemu::deliverMessages({{std::string("bob"), kCnvC2C, {file}}}, timemu::emulatorThread(0));
    timemu::waitIdle();
    QTRY_COMPARE_WITH_TIMEOUT(announced.count(), 1, kWaitMs);
    // A file is announced before its download ends, with the sender's id both as the peer and as
    // the text.
    QCOMPARE(announced.at(0), QVariantList({QStringLiteral("bob"), QStringLiteral("bob")}));
    // The emulator's buffer is gone once the download's success returns.
    QVERIFY(timemu::completeNext(timemu::Outcome::succeeded(), timemu::emulatorThread(0)));
    timemu::waitIdle();

    QTRY_VERIFY2_WITH_TIMEOUT(receivedOn, "the received file never reached the client", kWaitMs);
    QCOMPARE(receivedOn, clientThread);
    // The client passes on the name just as the sender gave it, directories included, so whoever
    // saves the file has to choose a name within its own folder.
    QCOMPARE(receivedName, QStringLiteral("/home/bob/report.bin"));
    QCOMPARE(received, QByteArray(bytes.data(), int(bytes.size())));
}

void TestDesktopClient::failedDownloadIsReported()
{
    QSignalSpy failed(m_client.get(), &QuorvelClient::fileDownloadFailed);
    timemu::Element file;
    file.type = kElemFile;
    file.content = "notes.txt";
    timemu::deliverMessages({{std::string("bob"), kCnvC2C, {file}}});
    // The delivery has already led to a pending download, which is the next request to complete.
    // Its failure code must come out as the first argument of the signal.
    QVERIFY(timemu::completeNext(timemu::Outcome::failed(6208, "download failed"), timemu::emulatorThread(0)));
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, kWaitMs);
    QCOMPARE(failed.at(0).at(0).toInt(), 6208);
}

QTEST_GUILESS_MAIN(TestDesktopClient)
#include "tst_desktop_client.moc"
