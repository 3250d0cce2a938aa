// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// QuorvelClient on the emulator, mostly in manual mode: outcomes reach the
// requests they belong to, each request finishes once, what the SDK delivers
// on its own threads arrives on the client's thread, and the hooks run on
// the SDK's thread before what they belong to is handed over.
#include "emulator_fixture.h"

#include <quorvel/quorvel_client.h>

#include <tim_emulator.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Drives a client against the emulator, which plays the SDK. Each test starts with a fresh client
// from init(), makes requests or delivers messages, has the emulator complete what is pending on a
// chosen thread, and then runs the event loop until the result shows. watch() keeps a request's
// result after the request is gone, and pendingId() finds the emulator's side of it. The hook and
// the message slot share their counts with the tests across threads, through a mutex and atomics.
class TestQuorvelClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void outcomesGoToTheOldestRequestOfTheirKind();
    void everyRequestHasItsKind_data();
    void everyRequestHasItsKind();
    void requestsDeletedEarlyStillTakeTheirOutcome();
    void receivedFileIsCopiedAndHandedToTheClientThread();
    void failedDownloadIsReported();
    void hookRunsOnTheSdkThreadBeforeTheMessageIsHandedOver();
    void forcedOfflineCarriesTheHostsReason();
    void requestsFinishOnceAlsoWhenTheClientGoesFirst();
    void finishedRequestsAreDeleted();
    void nothingArrivesInsideTheSdksCall();
    void codesAreDescribed_data();
    void codesAreDescribed();
    void everyEmulatorCodeIsKnownAlike();

private:
    // Destroyed in cleanup(), while the members below still exist: the hook and the slot use them
    // through this, and as later members they would otherwise be destroyed first.
    std::unique_ptr<QuorvelClient> m_client;
    // What the hook saw: the thread it ran on, and how many messages had
    // reached the client's thread by then.
    std::mutex m_hookMutex;
    // Guarded by m_hookMutex: the hook appends on an SDK thread, the test reads on its own.
    std::vector<std::pair<std::thread::id, int>> m_hookRuns;
    // Atomic because the slot counts it up while the hook reads it on an SDK thread.
    std::atomic<int> m_handedOver {0};
    // Messages that reached the client on another thread than its own.
    std::atomic<int> m_offThread {0};
};

namespace {

// Generous, for a loaded machine and valgrind: each wait ends with its condition.
constexpr int kWaitMs = 30000;

// What a request finished with, read while it still exists: the client
// deletes it after finished().
struct Finished {
    // Counts the emissions instead of noting that one came, so a second finish shows up as 2.
    int count = 0;
    bool succeeded = false;
    // Neither success nor a code the tests use, so an outcome that never came is not taken for
    // code 0.
    int code = -1;
    QString target;
    QStringList members;
    QThread *thread = nullptr; // that emitted finished()
};

// Records a request's outcome in an object that the caller and the connection share, so it can be
// read after the request is deleted. Call it before the event loop runs again, or the finish may
// pass unseen. The direct connection makes the recorded thread the emitting one, and also catches
// a finish emitted while the client is being destroyed.
std::shared_ptr<Finished> watch(QuorvelRequest *request)
{
    auto finished = std::make_shared<Finished>();
    QObject::connect(
        request, &QuorvelRequest::finished, request,
        [request, finished] {
            ++finished->count;
            finished->thread = QThread::currentThread();
            finished->succeeded = request->succeeded();
            finished->code = request->code();
            finished->target = request->target();
            finished->members = request->members();
        },
        Qt::DirectConnection);
    return finished;
}

// Looks through the emulator's pending requests for the operation and target, so a test can
// complete them in an order of its choice. Of several that match, the first listed is taken; 0
// means that none did.
uint64_t pendingId(const std::string &operation, const std::string &target)
{
    for (const timemu::PendingRequest &request : timemu::pendingRequests()) {
        if (request.operation == operation && request.target == target)
            return request.id;
    }
    return 0;
}

} // namespace

void TestQuorvelClient::init()
{
    timemu::reset();
    // Manual leaves each request pending until the test completes it. It is set anew for each test
    // since the forced offline test switches to Service.
    timemu::setRequestMode(timemu::RequestMode::Manual);
    m_hookRuns.clear();
    m_handedOver = 0;
    m_offThread = 0;
    m_client = std::make_unique<QuorvelClient>();
    // The hook notes how many messages had been handed over when it ran, which lets a test prove
    // the order afterwards. It is set before start(), as is the slot below, so that no message
    // comes before them.
    m_client->setBeforeMessage([this] {
        std::lock_guard<std::mutex> lock(m_hookMutex);
        m_hookRuns.emplace_back(std::this_thread::get_id(), m_handedOver.load());
    });
    // Direct, so that the slot runs on the thread that emits.
    connect(
        m_client.get(), &QuorvelClient::messageReceived, this,
        [this] {
            ++m_handedOver;
            // The client lives on the thread that made it, here the test's. Any other thread
            // counts as a message handed over in the wrong place.
            if (QThread::currentThread() != m_client->thread())
                ++m_offThread;
        },
        Qt::DirectConnection);
    m_client->start();
}

void TestQuorvelClient::cleanup()
{
    // Runs after failed tests too. Where a test has already destroyed the client, this does
    // nothing.
    m_client.reset();
}

void TestQuorvelClient::outcomesGoToTheOldestRequestOfTheirKind()
{
    // Two texts to peers are the case that matters: they are of one kind, so only their age tells
    // their outcomes apart. This one will fail and the one to bob will succeed, so swapped
    // outcomes would show.
    QuorvelRequest *firstRequest
        = m_client->sendText(QuorvelClient::Target::Peer, QStringLiteral("echo"), QStringLiteral("a"));
    QCOMPARE(firstRequest->kind(), QuorvelRequest::Kind::PeerText);
    const auto first = watch(firstRequest);
    const auto group = watch(m_client->createGroup(QStringLiteral("team")));
    const auto second
        = watch(m_client->sendText(QuorvelClient::Target::Peer, QStringLiteral("bob"), QStringLiteral("b")));
    const auto members = watch(m_client->queryMembers(QStringLiteral("lobby")));

    // Out of request order across kinds, in order within one.
    QVERIFY(timemu::complete(
        pendingId("TIMGetGroupMembers", "lobby"),
        [] {
            timemu::Outcome outcome;
            outcome.members = {std::string("echo"), std::string("alice")};
            return outcome;
        }(),
        timemu::emulatorThread(0)));
    QVERIFY(timemu::complete(pendingId("TIMCreateGroupV2", "team"),
        timemu::Outcome::failed(70010, "group already exists"), timemu::emulatorThread(0)));
    // Must be completed before the text to bob: within a kind the first outcome goes to the oldest
    // request. Completed the other way round, bob's success would go to the request to echo.
    QVERIFY(timemu::complete(pendingId("SendMsg", "echo"), timemu::Outcome::failed(6014, "network down"),
        timemu::emulatorThread(0)));
    QVERIFY(timemu::complete(
        pendingId("SendMsg", "bob"), timemu::Outcome::succeeded(), timemu::emulatorThread(0)));

    // One wait is enough for the four: they were completed on the same emulator thread and this
    // one came last, so the others have finished by then.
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
    // Completed on an emulator thread, finished on the client's.
    for (const auto &request : {first, group, second, members})
        QCOMPARE(request->thread, m_client->thread());
}

// The first column is a key that the test turns into a call: its beginning picks the method and an
// ending of "group" picks the target. The type is the word that outcomeType() gives for the kind,
// the operation is the emulator's name for the call. Six rows share SendMsg, and text and custom
// data share C2C or C2G too, so only the kind tells those apart.
void TestQuorvelClient::everyRequestHasItsKind_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QuorvelRequest::Kind>("kind");

    QTest::newRow("sign in") << "signIn"
                             << "Login"
                             << "TIMLogin" << QuorvelRequest::Kind::SignIn;
    QTest::newRow("sign out") << "signOut"
                              << "Logout"
                              << "TIMLogout" << QuorvelRequest::Kind::SignOut;
    QTest::newRow("text to a peer") << "text peer"
                                    << "C2C"
                                    << "SendMsg" << QuorvelRequest::Kind::PeerText;
    QTest::newRow("text to a group") << "text group"
                                     << "C2G"
                                     << "SendMsg" << QuorvelRequest::Kind::GroupText;
    QTest::newRow("custom data to a peer") << "custom peer"
                                           << "C2C"
                                           << "SendMsg" << QuorvelRequest::Kind::PeerCustom;
    QTest::newRow("custom data to a group") << "custom group"
                                            << "C2G"
                                            << "SendMsg" << QuorvelRequest::Kind::GroupCustom;
    QTest::newRow("file to a peer") << "file peer"
                                    << "C2CFile"
                                    << "SendMsg" << QuorvelRequest::Kind::PeerFile;
    QTest::newRow("file to a group") << "file group"
                                     << "C2GFile"
                                     << "SendMsg" << QuorvelRequest::Kind::GroupFile;
    QTest::newRow("create") << "create"
                            << "CreateGroup"
                            << "TIMCreateGroupV2" << QuorvelRequest::Kind::CreateGroup;
    QTest::newRow("join") << "join"
                          << "JoinGroup"
                          << "TIMApplyJoinGroup" << QuorvelRequest::Kind::JoinGroup;
    QTest::newRow("quit") << "quit"
                          << "QuitGroup"
                          << "TIMQuitGroup" << QuorvelRequest::Kind::QuitGroup;
    QTest::newRow("members") << "members"
                             << "MemberList"
                             << "TIMGetGroupMembers" << QuorvelRequest::Kind::MemberList;
}

// The kind that a request is given is the one its outcome comes back with:
// a request that waited under another kind would never finish.
void TestQuorvelClient::everyRequestHasItsKind()
{
    QFETCH(QString, request);
    QFETCH(QString, type);
    QFETCH(QString, operation);
    QFETCH(QuorvelRequest::Kind, kind);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("notes.txt"));
    QFile file(path);
    // Checks that the 5 bytes of "notes" were accepted, so that the file rows have something real
    // to send.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("notes") == 5);
    // Writes are buffered: closing puts the bytes on disk before sendFile() is given the path.
    file.close();

    using Target = QuorvelClient::Target;
    // "text group" gives Group and "text peer" gives Peer. Keys such as "create" or "signIn" come
    // out as Peer as well, but their calls take no target.
    const Target target = request.endsWith(QLatin1String("group")) ? Target::Group : Target::Peer;
    const QString id = QStringLiteral("lobby");
    // Stays null for a key that no branch below knows, and the check after the chain then stops
    // the row before the pointer is used.
    QuorvelRequest *made = nullptr;
    if (request == QLatin1String("signIn"))
        made = m_client->signIn(0, QStringLiteral("alice"), 0, QStringLiteral("sig"));
    else if (request == QLatin1String("signOut"))
        made = m_client->signOut();
    else if (request.startsWith(QLatin1String("text")))
        made = m_client->sendText(target, id, QStringLiteral("hi"));
    else if (request.startsWith(QLatin1String("custom")))
        made = m_client->sendCustom(target, id, QStringLiteral("{}"));
    else if (request.startsWith(QLatin1String("file")))
        made = m_client->sendFile(target, id, path);
    else if (request == QLatin1String("create"))
        made = m_client->createGroup(id);
    else if (request == QLatin1String("join"))
        made = m_client->joinGroup(id);
    else if (request == QLatin1String("quit"))
        made = m_client->quitGroup(id);
    else if (request == QLatin1String("members"))
        made = m_client->queryMembers(id);
    QVERIFY(made);
    QCOMPARE(made->kind(), kind);
    QCOMPARE(QuorvelRequest::outcomeType(made->kind()), type);
    const auto finished = watch(made);

    const std::vector<timemu::PendingRequest> pending = timemu::pendingRequests();
    // Exactly one SDK call for each request, and none left by start(). It also means that
    // completeNext() below can only complete the request under test.
    QCOMPARE(pending.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(pending.front().operation), operation);
    // A failure suits each row alike, since it needs no result such as a member list. It comes
    // without a text, and the code alone has to reach the request.
    QVERIFY(timemu::completeNext(timemu::Outcome::failed(6014, std::nullopt), timemu::emulatorThread(0)));
    QTRY_COMPARE_WITH_TIMEOUT(finished->count, 1, kWaitMs);
    QCOMPARE(finished->code, 6014);
}

void TestQuorvelClient::requestsDeletedEarlyStillTakeTheirOutcome()
{
    // Deletes only the request object; the join is still pending in the emulator, as the count of
    // 2 below shows. Its outcome comes first and must be used up by the deleted request, not
    // passed on to "team", which is waiting for the second.
    delete m_client->joinGroup(QStringLiteral("lobby"));
    const auto kept = watch(m_client->joinGroup(QStringLiteral("team")));

    QCOMPARE(timemu::completeAll(timemu::Outcome::succeeded(), timemu::emulatorThread(0)), std::size_t(2));
    QTRY_COMPARE_WITH_TIMEOUT(kept->count, 1, kWaitMs);
    QCOMPARE(kept->target, QStringLiteral("team"));
    QVERIFY(kept->succeeded);
}

void TestQuorvelClient::receivedFileIsCopiedAndHandedToTheClientThread()
{
    QSignalSpy announced(m_client.get(), &QuorvelClient::messageReceived);
    // init() made the client on this thread, so this is the client's thread too.
    QThread *clientThread = QThread::currentThread();
    QThread *receivedOn = nullptr;
    QByteArray received;
    QString receivedName;
    // Direct, so that the slot runs on the thread that emits.
    connect(
        m_client.get(), &QuorvelClient::fileReceived, this,
        [&](const QString &name, const QByteArray &bytes) {
            receivedOn = QThread::currentThread();
            receivedName = name;
            received = bytes;
        },
        Qt::DirectConnection);

    // 17 is 6 for "report", 1 for the NUL and 10 for "with a NUL". Without the length the string
    // would end at the NUL, and a copy that stops there would go unnoticed.
    const std::string bytes("report\0with a NUL", 17);
    timemu::Element file;
    file.type = kElemFile;
    file.content = "/home/bob/report.bin";
    file.fileBytes = bytes;
    timemu::deliverMessages({{std::string("bob"), kCnvC2C, {file}}}, timemu::emulatorThread(0));
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");
    // The message is announced while its file is still pending: the download is completed only
    // further down.
    QTRY_COMPARE_WITH_TIMEOUT(announced.count(), 1, kWaitMs);
    QCOMPARE(announced.at(0), QVariantList({QStringLiteral("bob"), QStringLiteral("bob")}));
    // The emulator's buffer is gone once the download's success returns.
    QVERIFY(timemu::completeNext(timemu::Outcome::succeeded(), timemu::emulatorThread(0)));
    // After this wait the success callback has returned, so the comparison at the end reads bytes
    // that must be the client's own copy.
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");

    // The pointer serves as the flag as well: it is null until the slot has run.
    QTRY_VERIFY2_WITH_TIMEOUT(receivedOn, "the received file never reached the client", kWaitMs);
    QCOMPARE(receivedOn, clientThread);
    // The name arrives as the sender gave it, folders included. Whoever saves the file has to
    // reduce it, as QuorvelDownloadFolder::safeName() does.
    QCOMPARE(receivedName, QStringLiteral("/home/bob/report.bin"));
    QCOMPARE(received, QByteArray(bytes.data(), int(bytes.size())));
}

void TestQuorvelClient::failedDownloadIsReported()
{
    QSignalSpy failed(m_client.get(), &QuorvelClient::fileDownloadFailed);
    timemu::Element file;
    file.type = kElemFile;
    file.content = "notes.txt";
    timemu::deliverMessages({{std::string("bob"), kCnvC2C, {file}}});
    // No waitIdle() comes before this, so the download has to be pending by the time
    // deliverMessages() returns; with nothing pending the check would fail.
    QVERIFY(
        timemu::completeNext(timemu::Outcome::failed(6208, "download failed"), timemu::emulatorThread(0)));
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, kWaitMs);
    // The signal's first argument is the SDK's code, unchanged.
    QCOMPARE(failed.at(0).at(0).toInt(), 6208);
}

void TestQuorvelClient::hookRunsOnTheSdkThreadBeforeTheMessageIsHandedOver()
{
    timemu::Element text;
    text.content = "hi";
    // Two messages in one delivery, so that the second hook may run before or after the first
    // message is handed over.
    timemu::deliverMessages({{std::string("bob"), kCnvC2C, {text}}, {std::string("bob"), kCnvC2C, {text}}},
        timemu::emulatorThread(0));
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");
    QTRY_COMPARE_WITH_TIMEOUT(m_handedOver.load(), 2, kWaitMs);
    QCOMPARE(m_offThread.load(), 0);

    std::lock_guard<std::mutex> lock(m_hookMutex);
    QCOMPARE(m_hookRuns.size(), std::size_t(2));
    for (std::size_t i = 0; i < m_hookRuns.size(); ++i) {
        QVERIFY(m_hookRuns[i].first != std::this_thread::get_id());
        // Before its own message, whatever became of the one before.
        QVERIFY(m_hookRuns[i].second <= int(i));
    }
}

void TestQuorvelClient::forcedOfflineCarriesTheHostsReason()
{
    // Read as the notice comes: the emulator has set its reason by then.
    m_client->setOfflineReason([] { return QString::fromStdString(timemu::lastSessionEnd()); });
    // The emulator now answers by itself, so the sign in below finishes without a call to complete
    // it.
    timemu::setRequestMode(timemu::RequestMode::Service);
    QSignalSpy offline(m_client.get(), &QuorvelClient::forcedOffline);
    const auto signedIn = watch(m_client->signIn(0, QStringLiteral("alice"), 0, QStringLiteral("sig")));
    // The sign in has to be through before the session is ended: forceOffline() follows only once
    // it has succeeded.
    QTRY_COMPARE_WITH_TIMEOUT(signedIn->count, 1, kWaitMs);
    QVERIFY(signedIn->succeeded);

    timemu::forceOffline();
    QTRY_COMPARE_WITH_TIMEOUT(offline.count(), 1, kWaitMs);
    QCOMPARE(offline.at(0).at(0).toString(), QStringLiteral("kicked"));
}

// Pending when the client is destroyed: finished once, as abandoned, and
// the outcome that the SDK reports as it shuts down does not finish it again.
void TestQuorvelClient::requestsFinishOnceAlsoWhenTheClientGoesFirst()
{
    QuorvelRequest *joined = m_client->joinGroup(QStringLiteral("lobby"));
    const auto pending = watch(joined);
    // A request that is finished before the client goes, to show that destroying the client does
    // not finish it a second time.
    const auto done = watch(m_client->createGroup(QStringLiteral("team")));
    QSignalSpy finishedJoin(joined, &QuorvelRequest::finished);
    QVERIFY(timemu::complete(
        pendingId("TIMCreateGroupV2", "team"), timemu::Outcome::succeeded(), timemu::emulatorThread(0)));
    QTRY_COMPARE_WITH_TIMEOUT(done->count, 1, kWaitMs);
    QCOMPARE(pending->count, 0);

    m_client.reset();
    // Compared without a wait: the client's destructor has to finish the request itself, before
    // reset() returns, since no event loop runs in between.
    QCOMPARE(pending->count, 1);
    QVERIFY(!pending->succeeded);
    QCOMPARE(pending->code, int(QuorvelRequest::Abandoned));
    QCOMPARE(done->count, 1);
    // Whatever the SDK's threads still queue finds no client and no request.
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");
    // Delivers what the emulator's threads may have queued for this thread, so that a late second
    // finish would be counted by the next check.
    QCoreApplication::processEvents();
    QCOMPARE(pending->count, 1);
}

void TestQuorvelClient::finishedRequestsAreDeleted()
{
    QuorvelRequest *request = m_client->joinGroup(QStringLiteral("lobby"));
    // Connected before the outcome is let go. Once the event loop has run the request pointer may
    // dangle, so from then on only the spy is asked.
    QSignalSpy destroyed(request, &QObject::destroyed);
    QVERIFY(timemu::completeNext(timemu::Outcome::succeeded(), timemu::emulatorThread(0)));
    QTRY_COMPARE_WITH_TIMEOUT(destroyed.count(), 1, kWaitMs);
}

// The SDK calling back on the client's own thread, within the test's call
// into it: the outcome and the message wait for the event loop.
void TestQuorvelClient::nothingArrivesInsideTheSdksCall()
{
    const auto joined = watch(m_client->joinGroup(QStringLiteral("lobby")));
    QSignalSpy received(m_client.get(), &QuorvelClient::messageReceived);
    // callerThread() makes the emulator call back on this thread, within this call. A client that
    // passed the outcome straight on would have finished the request by the time it returns.
    QVERIFY(timemu::completeNext(timemu::Outcome::succeeded(), timemu::callerThread()));
    timemu::Element text;
    text.content = "hi";
    QVERIFY(timemu::deliverMessages({{std::string("bob"), kCnvC2C, {text}}}, timemu::callerThread()));
    // No event loop has run since the two calls, so a count other than 0 would mean a delivery
    // from inside them.
    QCOMPARE(joined->count, 0);
    QCOMPARE(received.count(), 0);

    // Waiting for the message covers the outcome too, which was queued before it on the same
    // thread.
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, kWaitMs);
    QCOMPARE(joined->count, 1);
}

// A code with a known meaning reads "code N: meaning", any other just "code N". Success is in the
// enum and yet gets the number alone, as do a code from elsewhere and a negative one.
void TestQuorvelClient::codesAreDescribed_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("described");

    QTest::newRow("success") << 0 << "code 0";
    QTest::newRow("the client's own")
        << int(QuorvelRequest::Abandoned) << "code 71001: client destroyed before the outcome";
    QTest::newRow("the emulator's") << int(timemu::kCodeNotLoggedIn) << "code 70003: not logged in";
    QTest::newRow("the shared service's") << int(timemu::kCodeFileTooLarge) << "code 70016: file too large";
    QTest::newRow("another's") << 6014 << "code 6014";
    QTest::newRow("negative") << -2 << "code -2";
}

void TestQuorvelClient::codesAreDescribed()
{
    QFETCH(int, code);
    QFETCH(QString, described);
    QCOMPARE(QuorvelRequest::describeCode(code), described);
}

// The emulator's codes and their meanings, as the public enum gives them:
// each of its codes is one of the enum's, with the emulator's words.
void TestQuorvelClient::everyEmulatorCodeIsKnownAlike()
{
    const QMetaEnum codes = QMetaEnum::fromType<QuorvelRequest::Code>();
    int emulatorCodes = 0;
    // Tries each number from 70000 to 70999. The client's own Abandoned, 71001, lies outside, as
    // the emulator has no part in it.
    for (int32_t code = 70000; code < 71000; ++code) {
        const std::string meaning = timemu::codeDescription(code);
        // An empty description marks a number that the emulator does not use.
        if (meaning.empty())
            continue;
        ++emulatorCodes;
        // valueToKey() gives null for a value that the enum lacks, which fails the check and names
        // the code.
        QVERIFY2(codes.valueToKey(code), qPrintable(QStringLiteral("code %1 is not in the enum").arg(code)));
        QCOMPARE(QuorvelRequest::codeMeaning(code), QString::fromStdString(meaning));
    }
    // Without this the loop would pass having compared nothing, for instance if the emulator's
    // codes moved out of the range.
    QVERIFY(emulatorCodes > 0);
    // The other direction: a code in the enum must be one that the emulator describes, so neither
    // list can grow alone. Success and Abandoned are left out, as they are not the emulator's
    // errors.
    for (int i = 0; i < codes.keyCount(); ++i) {
        const int code = codes.value(i);
        if (code != QuorvelRequest::Success && code != QuorvelRequest::Abandoned)
            QVERIFY2(!timemu::codeDescription(code).empty(), codes.key(i));
    }
}

// A QCoreApplication without a GUI is enough: the tests need its event loop for what is queued to
// the client's thread, and no display.
QTEST_GUILESS_MAIN(TestQuorvelClient)
#include "tst_quorvel_client.moc"
