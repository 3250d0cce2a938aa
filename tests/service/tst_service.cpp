// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The emulator's service mode through the SDK's C interface: accounts, peers,
// groups and files, forced offline, faults on purpose and shutdown.
#include "emulator_fixture.h"
#include "fixture_files.h"
#include "stdout_capture.h"

#include <tim.h>
#include <tim_emulator.h>

#include <QJsonDocument>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <list>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace {

// Shared by the recorder and the expected values, so a success compares equal by text; a member
// list's outcome is this word followed by the identifiers in brackets.
const QString kOk = QStringLiteral("ok");

// One request's record, and what became of it.
class Call
{
public:
    // Hands `this` to the SDK as the user data that comes back in each callback, so a record must
    // stay at one address from the request until its outcome. That is why the records live in a
    // std::list.
    CompletionCallbacks completion {&Call::succeeded, &Call::failed, this};
    // Shares the failure callback with `completion`; just the success side differs, because a
    // member list carries a result to record.
    MemberListCallbacks memberList {&Call::listed, &Call::failed, this};

    // "ok", "ok [a, b]" for a member list, "70003 not logged in"; "pending"
    // before the outcome, and every outcome when there is more than one.
    QString outcome() const
    {
        // Outcomes are written on whichever thread runs the callback, mostly an emulator thread,
        // while the test reads them here, so both sides take the lock.
        std::lock_guard<std::mutex> lock(m_mutex);
        // Joining all outcomes makes a request that was answered twice visible: two successes read
        // "ok + ok" and fail a comparison with "ok".
        return m_outcomes.isEmpty() ? QStringLiteral("pending") : m_outcomes.join(QStringLiteral(" + "));
    }
    std::thread::id thread() const
    {
        // Before an outcome has come this is a default-constructed id, which equals no running
        // thread's id. Check the outcome first when the thread matters.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_thread;
    }

private:
    static void succeeded(void *self) { static_cast<Call *>(self)->record(kOk); }
    static void failed(int32_t code, const char *description, void *self)
    {
        // A null description is written as the word "null", so it can be told from an empty one:
        // code -3 without a description reads "-3 null".
        static_cast<Call *>(self)->record(
            QString::number(code) + QLatin1Char(' ') + QString::fromUtf8(description ? description : "null"));
    }
    static void listed(TIMGroupMemberHandle *members, uint32_t count, void *self)
    {
        QStringList ids;
        for (uint32_t i = 0; i < count; ++i) {
            char buffer[100];
            // Capacity on the way in, length on the way out. It is declared inside the loop
            // because the previous member's length would otherwise be taken as the capacity for
            // the next one.
            uint32_t length = sizeof buffer;
            GetGroupMemberID(members[i], buffer, &length);
            // The identifier is cut by the returned length, not at a terminating NUL.
            ids.append(QString::fromUtf8(buffer, int(length)));
        }
        // Members keep the order in which the SDK listed them, since the tests check the joining
        // order: echo and then alice give "ok [echo, alice]", and no members would give "ok []".
        static_cast<Call *>(self)->record(kOk + QStringLiteral(" [") + ids.join(QStringLiteral(", ")) + ']');
    }
    void record(const QString &text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Appends instead of overwriting, so a second outcome cannot hide the first. The thread
        // kept below is that of the latest outcome.
        m_outcomes.append(text);
        m_thread = std::this_thread::get_id();
    }

    // Mutable because the const readers outcome() and thread() have to lock it too.
    mutable std::mutex m_mutex;
    QStringList m_outcomes;
    std::thread::id m_thread;
};

// A download started by the message observer.
struct Download {
    // As in a request's record, `this` is the user data, so the object may not move while the
    // download is running.
    FileDownloadCallbacks callbacks {&Download::downloaded, &Download::failed, this};
    QByteArray name;
    QByteArray bytes;
    QString error;

    static void downloaded(const char *bytes, uint32_t length, void *self)
    {
        // Copies the bytes into the record, so nothing here depends on the SDK's buffer once the
        // callback has returned. The inbox lock is not taken; tests read the result after they
        // have waited for the emulator threads.
        static_cast<Download *>(self)->bytes = QByteArray(bytes, int(length));
    }
    static void failed(int32_t code, const char *description, void *self)
    {
        static_cast<Download *>(self)->error = QString::number(code) + QLatin1Char(' ') + description;
    }
};

// What the observers received, one line per message: "peer: text "hi"".
struct Inbox {
    // Guards the fields below against the observers, which run on emulator threads. It is not
    // recursive: code that holds it must not call a helper that locks it, such as received() or
    // describeElement().
    std::mutex mutex;
    QStringList messages;
    // A list, because a started download's callbacks point into its element, and adding further
    // downloads must not move it.
    std::list<Download> downloads;
    int kicks = 0;
    std::thread::id kickThread;
    QStringList kickReasons; // lastSessionEnd() as each notice came
};
// Global because the observers are registered with a null user pointer and so have no other way to
// reach it. init() empties it between tests.
Inbox g_inbox;

// Reads a value through one of the SDK's getters that fill a caller's buffer. The handle type is
// deduced from the getter, so the same helper serves elements and conversations. A non-zero return
// becomes "<refused>", which then shows up in the compared line.
template <typename Handle>
QByteArray readBytes(int (*read)(Handle, char *, uint32_t *), Handle handle)
{
    // The buffer's size is passed as the capacity, and the getter replaces it with the length it
    // wrote. Test contents have to fit in these 8000 bytes.
    QByteArray buffer(8000, '\0');
    uint32_t length = uint32_t(buffer.size());
    if (read(handle, buffer.data(), &length) != 0)
        return "<refused>";
    // Cuts by the reported length instead of at the first NUL, so the three bytes of "a\0b" stay
    // three.
    buffer.truncate(int(length));
    return buffer;
}

// Every byte, NULs included.
QString latin1(const QByteArray &bytes)
{
    // The explicit size matters: without it the conversion would stop at the first NUL and "a\0b"
    // would turn into "a".
    return QString::fromLatin1(bytes.constData(), bytes.size());
}

// Turns an element into the text that the tests compare. For a file it also starts the download,
// so receiving a file message is enough to fill the inbox's downloads; the bytes arrive there and
// are not part of the text.
QString describeElement(TIMElemHandle element)
{
    switch (GetElemType(element)) {
    case kElemText:
        return "text \"" + latin1(readBytes(&GetContent, element)) + '"';
    case kElemCustom:
        return "custom \"" + latin1(readBytes(&GetCustomElemData, element)) + '"';
    case kElemFile: {
        const QByteArray name = readBytes(&GetFileElemFileName, element);
        // Points at the list element created below. The pointer stays valid after the lock is
        // released, because a std::list does not move its elements and init() clears the list only
        // after a reset.
        Download *download = nullptr;
        {
            // Held just while the list changes, in a scope of its own, so the SDK call that
            // follows runs without it.
            std::lock_guard<std::mutex> lock(g_inbox.mutex);
            download = &g_inbox.downloads.emplace_back();
            download->name = name;
        }
        // The callbacks belong to the stored Download, not to this function's frame, so the result
        // may come after this function has returned.
        GetFileFromFileElem(element, &download->callbacks);
        return "file \"" + latin1(name) + '"';
    }
    }
    return QStringLiteral("other");
}

// Builds one line per message from the conversation's peer and the described elements. For a group
// message the peer is the group, so an answer from echo in lobby starts with "lobby: ".
void onNewMessages(TIMMessageHandle *messages, uint32_t count, void *)
{
    for (uint32_t i = 0; i < count; ++i) {
        // The SDK fills a conversation handle that the caller owns. It is needed until the peer
        // has been read below and is destroyed right after.
        TIMConversationHandle conversation = CreateConversation();
        GetConversationFromMsg(conversation, messages[i]);
        QStringList elements;
        for (int32_t e = 0; e < GetElemCount(messages[i]); ++e)
            elements.append(describeElement(GetElem(messages[i], e)));
        // Built before the inbox is locked: describing a file element locks the same mutex, so
        // holding it here already would deadlock the thread with itself.
        const QString line
            = latin1(readBytes(&GetConversationPeer, conversation)) + ": " + elements.join(", ");
        DestroyConversation(conversation);
        std::lock_guard<std::mutex> lock(g_inbox.mutex);
        g_inbox.messages.append(line);
    }
}

// Records the count, the thread and the session's end reason at the moment of the notice. Asking
// for the reason later would not show whether it was already set when the host heard of it.
void onKickOffline(void *)
{
    std::lock_guard<std::mutex> lock(g_inbox.mutex);
    ++g_inbox.kicks;
    g_inbox.kickThread = std::this_thread::get_id();
    g_inbox.kickReasons.append(QString::fromStdString(timemu::lastSessionEnd()));
}

// Static storage, since init() passes the addresses of both observers to the SDK and they must
// remain valid after it returns.
MessageObserver g_messageObserver {&onNewMessages, nullptr};
KickOfflineObserver g_kickObserver {&onKickOffline, nullptr};

QStringList received()
{
    // Returns a copy made under the lock, so the caller can compare it while the observers go on
    // adding lines.
    std::lock_guard<std::mutex> lock(g_inbox.mutex);
    return g_inbox.messages;
}

// A part of a message to send; a file has its name as content.
struct Part {
    // Selects which setters send() uses, and with them which of the two fields below count: text
    // and custom parts use the content alone.
    int32_t type = kElemText;
    QByteArray content;
    QByteArray path;
};

Part text(const QByteArray &content)
{
    return {kElemText, content, {}};
}

Part custom(const QByteArray &content)
{
    return {kElemCustom, content, {}};
}

// The name and the path are separate on purpose: the receiver sees the name, while the bytes come
// from the path, and the two need not match.
Part file(const QByteArray &name, const QByteArray &path)
{
    return {kElemFile, name, path};
}

} // namespace

// Each private slot is a test that Qt Test runs between init() and cleanup(), once per row when a
// slot with the suffix _data supplies rows. A typical test issues requests through the helpers
// below, lets settle() wait for the emulator threads, then compares the recorded outcome and the
// inbox.
class TestService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void serviceIsTheDefaultAndAnswersOnAnEmulatorThread();
    void logInNeedsIdentifierAndSignature_data();
    void logInNeedsIdentifierAndSignature();
    void everyOtherRequestNeedsASession_data();
    void everyOtherRequestNeedsASession();
    void logInReplacesTheSessionAndLogOutEndsIt();
    void peersAnswerAsTheyShould_data();
    void peersAnswerAsTheyShould();
    void malformedMessagesFail_data();
    void malformedMessagesFail();
    void fileComesBackWithItsBytesAndName();
    void unreadableFileFailsTheSend_data();
    void unreadableFileFailsTheSend();
    void fileTooLongForADownloadFailsTheSend();
    void changedFileFailsItsDownload_data();
    void changedFileFailsItsDownload();
    void sentFilesAreLetGoAfterTheirLastUse_data();
    void sentFilesAreLetGoAfterTheirLastUse();
    void groupsKeepTheirMembersInJoiningOrder();
    void groupRequestsFollowMembership_data();
    void groupRequestsFollowMembership();
    void groupMessagesNeedMembershipAndEchoAnswersInTheGroup();
    void answersForAnEndedSessionAreDropped();
    void forceOfflineRaisesTheNoticeAndEndsTheSession();
    void lastSessionEndSaysWhyItEnded();
    void undeliveredMessagesCountsTheQueuedDeliveries();
    void faultsFailAShareOfOneOperation();
    void faultsMakeDownloadsFail();
    void faultsAndLatencyRejectUnknownOperations();
    void latencyDelaysOneOperation();
    void uninitFailsWaitingRequestsAndEndsTheSession();
    void environmentSetsTheStartingSettings();
    void resetRestoresTheStartingState();
    void manualClockRunsWhatFallsDueInDueOrder();
    void manualClockSpansTheLongestDelayWithoutSleeping();
    void delaysOutOfRangeAreRefused();
    void environmentDelaysOutOfRangeAreNamedAndLeftOut();
    void aFixtureLoadsAtStartAndRoundTrips();
    void importNeedsTheStartingStateOrReplace();
    void badFixturesAreRefusedWhole_data();
    void badFixturesAreRefusedWhole();
    void scriptedPeersAnswerByTheirRules();
    void peersOfABadRulesFileAreLeftOut();

private:
    // Adds a record and returns a reference to it. The reference stays valid while later requests
    // add records, so a test can hold several calls at once.
    Call &newCall() { return m_calls.emplace_back(); }
    // Waits for the service's answers and returns the call's outcome.
    QString settle(const Call &call)
    {
        // A request is issued while the argument is evaluated, so by the time this wait begins it
        // is already on its way. If the wait fails, its own text is returned and the comparison
        // names the cause. Under the manual clock idle means that nothing is due, and the result
        // may be "pending".
        if (!fixture::waitIdle())
            return QStringLiteral("<the emulator threads never became idle>");
        return call.outcome();
    }

    Call &login(const char *id, const char *signature = "sig");
    Call &logout();
    Call &send(int32_t conversationType, const QByteArray &peer, const std::vector<Part> &parts);
    Call &sendTo(const QByteArray &peer, const QByteArray &content)
    {
        // Sends a single text element, one to one. The content reaches SetContent as a C string,
        // so it must not contain a NUL.
        return send(kCnvC2C, peer, {text(content)});
    }
    Call &createGroup(const char *id);
    Call &joinGroup(const char *id);
    Call &quitGroup(const char *id);
    Call &members(const char *id);

    std::list<Call> m_calls; // the records stay in place until every outcome has run
};

void TestService::init()
{
    // Comes before the records are cleared: a reset can still deliver outcomes to waiting
    // requests, and their callbacks point into m_calls.
    timemu::reset();
    m_calls.clear();
    std::lock_guard<std::mutex> lock(g_inbox.mutex);
    g_inbox.messages.clear();
    g_inbox.downloads.clear();
    g_inbox.kicks = 0;
    g_inbox.kickReasons.clear();
    // The observers are registered again after each reset. A test that resets in its middle and
    // still expects messages has to register the message observer itself.
    TIMSetMessageCallBack(&g_messageObserver);
    TIMSetKickOfflineCallBack(&g_kickObserver);
}

void TestService::cleanup()
{
    // Every request still waiting gets its outcome while its record lives.
    timemu::reset();
}

// Both strings may be empty, which the service refuses in its answer, so the helper does not check
// them.
Call &TestService::login(const char *id, const char *signature)
{
    Call &call = newCall();
    // Lives only until this function returns. The outcome may come later and therefore goes to the
    // record in m_calls, not to anything on this stack.
    const UserInfo user {"1", "1400", id};
    TIMLogin(1400, &user, signature, &call.completion);
    return call;
}

Call &TestService::logout()
{
    Call &call = newCall();
    TIMLogout(&call.completion);
    return call;
}

// Builds a message from the parts in their given order, sends it and destroys its handles before
// returning. The outcome is usually still open then, so each test that uses this also checks that
// a request survives the loss of its handles.
Call &TestService::send(int32_t conversationType, const QByteArray &peer, const std::vector<Part> &parts)
{
    Call &call = newCall();
    TIMConversationHandle conversation = CreateConversation();
    TIMGetConversation(conversation, conversationType, peer.constData());
    TIMMessageHandle message = CreateTIMMessage();
    // Keeps the element handles, because adding an element to the message does not end this
    // function's duty to destroy it.
    std::vector<TIMElemHandle> elements;
    for (const Part &part : parts) {
        TIMElemHandle element = nullptr;
        switch (part.type) {
        case kElemText:
            // Text is passed as a NUL-terminated string; the custom and file setters below take a
            // length, which lets the tests send content and paths that contain NULs.
            element = CreateMsgTextElem();
            SetContent(element, part.content.constData());
            break;
        case kElemCustom:
            element = CreateCustomElemHandle();
            SetCustomElemData(element, part.content.constData(), uint32_t(part.content.size()));
            break;
        case kElemFile:
            element = CreateFileElemHandle();
            // The length is passed along, so a path such as "a.txt\0b" reaches the emulator with
            // its seven bytes instead of being cut to an existing file's name.
            SetFileElemFilePath(element, part.path.constData(), uint32_t(part.path.size()));
            SetFileElemFileName(element, part.content.constData(), uint32_t(part.content.size()));
            break;
        }
        AddElem(message, element);
        elements.push_back(element);
    }
    SendMsg(conversation, message, &call.completion);
    // As a host does: every handle goes as soon as the call has returned.
    DestroyConversation(conversation);
    DestroyTIMMessage(message);
    for (TIMElemHandle element : elements)
        DestroyElem(element);
    return call;
}

// The identifier doubles as the group's name, so tests have one string to choose. An empty
// identifier is passed on as it is and refused in the answer.
Call &TestService::createGroup(const char *id)
{
    Call &call = newCall();
    TIMNewGroupInfoHandle info = CreateNewGroupInfoHandle();
    SetNewGroupInfoId(info, id);
    SetNewGroupInfoGroupName(info, id, uint32_t(qstrlen(id)));
    SetNewGroupInfoGroupType(info, "ChatRoom");
    TIMCreateGroupV2(info, &call.completion);
    DestroyNewGroupInfoHandle(info);
    return call;
}

Call &TestService::joinGroup(const char *id)
{
    Call &call = newCall();
    TIMApplyJoinGroup(id, "hello", &call.completion);
    return call;
}

Call &TestService::quitGroup(const char *id)
{
    Call &call = newCall();
    TIMQuitGroup(id, &call.completion);
    return call;
}

// Registers the member-list callbacks instead of the plain ones, so a success reads "ok [alice,
// bob]" while a failure has the same form as for other requests.
Call &TestService::members(const char *id)
{
    Call &call = newCall();
    TIMGetGroupMembers(id, &call.memberList);
    return call;
}

void TestService::serviceIsTheDefaultAndAnswersOnAnEmulatorThread()
{
    // Nothing in this test chose the mode: it is what the reset in init() leaves behind.
    QCOMPARE(timemu::requestMode(), timemu::RequestMode::Service);
    Call &call = login("alice");
    QCOMPARE(settle(call), kOk);
    // Means something only after the outcome check above, since the default id of an unanswered
    // call would differ from this thread's as well.
    QVERIFY(call.thread() != std::this_thread::get_id());
    QVERIFY(timemu::pendingRequests().empty());
}

void TestService::logInNeedsIdentifierAndSignature_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QString>("outcome");

    // One answer covers both rows: the service does not tell which of the two values was empty.
    const QString refused = QStringLiteral("70004 identifier and signature must not be empty");
    QTest::newRow("both given") << QByteArray("alice") << QByteArray("sig") << kOk;
    QTest::newRow("empty identifier") << QByteArray("") << QByteArray("sig") << refused;
    QTest::newRow("empty signature") << QByteArray("alice") << QByteArray("") << refused;
}

void TestService::logInNeedsIdentifierAndSignature()
{
    QFETCH(QByteArray, id);
    QFETCH(QByteArray, signature);
    QFETCH(QString, outcome);

    QCOMPARE(settle(login(id.constData(), signature.constData())), outcome);
}

void TestService::everyOtherRequestNeedsASession_data()
{
    QTest::addColumn<QString>("request");
    // The request's name is both the row's label and its data; the test below maps it to a helper,
    // with "members" as the fallback branch.
    for (const char *request : {"logout", "send", "create", "join", "quit", "members"})
        QTest::newRow(request) << QString::fromLatin1(request);
}

void TestService::everyOtherRequestNeedsASession()
{
    QFETCH(QString, request);

    // A session that has ended counts as none.
    QCOMPARE(settle(login("alice")), kOk);
    // Logging in and out first makes this the stricter case: a service that only checked whether a
    // log-in had ever happened would pass without it.
    QCOMPARE(settle(logout()), kOk);

    // A pointer, because each helper sends its request when called and so only the chosen branch
    // may run.
    Call *call = nullptr;
    if (request == "logout")
        call = &logout();
    else if (request == "send")
        call = &sendTo("echo", "hi");
    else if (request == "create")
        call = &createGroup("g");
    else if (request == "join")
        call = &joinGroup("lobby");
    else if (request == "quit")
        call = &quitGroup("lobby");
    else
        call = &members("lobby");
    QCOMPARE(settle(*call), QStringLiteral("70003 not logged in"));
    // For the "send" row this shows that the refused message was not echoed either.
    QVERIFY(received().isEmpty());
}

void TestService::logInReplacesTheSessionAndLogOutEndsIt()
{
    QCOMPARE(settle(login("alice")), kOk);
    // A second log-in without a log-out in between: it is accepted and takes over the session.
    QCOMPARE(settle(login("bob")), kOk);
    // Messages to oneself come back: bob's do, alice's no longer.
    QCOMPARE(settle(sendTo("bob", "to bob")), kOk);
    // Accepted like a message to any peer who is elsewhere, but alice no longer has the session,
    // so nothing comes back.
    QCOMPARE(settle(sendTo("alice", "to alice")), kOk);
    QCOMPARE(received(), QStringList {"bob: text \"to bob\""});

    QCOMPARE(settle(logout()), kOk);
    QCOMPARE(settle(sendTo("bob", "again")), QStringLiteral("70003 not logged in"));
}

void TestService::peersAnswerAsTheyShould_data()
{
    QTest::addColumn<QByteArray>("peer");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QStringList>("received");

    // QStringLiteral takes its length from the array, so the NUL between a and b is part of the
    // expected text. The same holds for the row below.
    QTest::newRow("echo answers with the same elements")
        << QByteArray("echo") << kOk << QStringList {QStringLiteral("echo: text \"hi\", custom \"a\0b\"")};
    QTest::newRow("oneself: it comes back")
        << QByteArray("alice") << kOk << QStringList {QStringLiteral("alice: text \"hi\", custom \"a\0b\"")};
    // The send succeeds although nobody answers: the outcome says that the service took the
    // message, not that someone received it.
    QTest::newRow("another peer: accepted") << QByteArray("carol") << kOk << QStringList {};
    QTest::newRow("empty peer") << QByteArray("") << QStringLiteral("70005 empty identifier")
                                << QStringList {};
}

void TestService::peersAnswerAsTheyShould()
{
    QFETCH(QByteArray, peer);
    QFETCH(QString, outcome);
    QFETCH(QStringList, received);

    QCOMPARE(settle(login("alice")), kOk);
    // The explicit length of 3 is needed: built from the pointer alone, the array would end at the
    // NUL and the row would no longer test one inside the content.
    QCOMPARE(settle(send(kCnvC2C, peer, {text("hi"), custom(QByteArray("a\0b", 3))})), outcome);
    // The fetched column hides the function of the same name, hence the qualification.
    QCOMPARE(::received(), received);
}

void TestService::malformedMessagesFail_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("no elements") << "no elements" << QStringLiteral("70007 message has no elements");
    QTest::newRow("unbound conversation") << "unbound" << QStringLiteral("70006 invalid request");
    QTest::newRow("element destroyed first") << "destroyed" << QStringLiteral("70006 invalid request");
    QTest::newRow("unknown conversation type") << "type 3" << QStringLiteral("70006 invalid request");
}

void TestService::malformedMessagesFail()
{
    QFETCH(QString, message);
    QFETCH(QString, outcome);

    QCOMPARE(settle(login("alice")), kOk);
    // Works with the raw handles instead of send(), which builds only well-formed messages and
    // destroys elements after the send, not before it.
    Call &call = newCall();
    TIMConversationHandle conversation = CreateConversation();
    // The "unbound" row leaves the conversation without type and peer. The "type 3" row passes a
    // number that is neither of the two types used elsewhere in these tests.
    if (message != "unbound")
        TIMGetConversation(conversation, message == "type 3" ? 3 : kCnvC2C, "echo");
    TIMMessageHandle handle = CreateTIMMessage();
    if (message != "no elements") {
        TIMElemHandle element = CreateMsgTextElem();
        SetContent(element, "hi");
        AddElem(handle, element);
        // The message still refers to the element here, so the send has to notice a handle that
        // has gone instead of using it.
        if (message == "destroyed")
            DestroyElem(element);
    }
    SendMsg(conversation, handle, &call.completion);
    QCOMPARE(settle(call), outcome);
    QVERIFY(received().isEmpty());
}

void TestService::fileComesBackWithItsBytesAndName()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Starts with a NUL and holds a line end and a byte that is not ASCII, so text handling
    // anywhere on the way would show. The length is given because a C string would end at once.
    const QByteArray bytes("\x00\x01 binary\r\n\xff", 12);
    const QString path = dir.filePath("photo.bin");
    {
        // The scope closes the file, which flushes it before the send looks at it.
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    QCOMPARE(settle(login("alice")), kOk);
    // The name contains a folder that the path does not have, to show that it is passed on
    // unchanged and not derived from the path.
    Call &call = send(kCnvC2C, "echo", {file("holiday/photo.bin", QFile::encodeName(path))});
    // The bytes were read when the file was sent.
    QVERIFY(QFile::remove(path));
    // The name is already gone, yet the send and the download succeed.
    // sentFilesAreLetGoAfterTheirLastUse() shows the means: a descriptor is held on the file, and
    // on POSIX systems that outlives its name.
    QCOMPARE(settle(call), kOk);

    QCOMPARE(received(), QStringList {"echo: file \"holiday/photo.bin\""});
    std::lock_guard<std::mutex> lock(g_inbox.mutex);
    QCOMPARE(g_inbox.downloads.size(), std::size_t(1));
    // Compared before the bytes, so that a failed download reports its error text instead of a
    // mere mismatch.
    QCOMPARE(g_inbox.downloads.front().error, QString());
    QCOMPARE(g_inbox.downloads.front().bytes, bytes);
}

void TestService::unreadableFileFailsTheSend_data()
{
    QTest::addColumn<QByteArray>("entry"); // in the test's folder, unless absolute
    QTest::newRow("missing") << QByteArray("missing.bin");
    QTest::newRow("a folder") << QByteArray("folder");
    QTest::newRow("empty path") << QByteArray();
    // Neither is read: a FIFO without a writer would block, /dev/zero never end.
    QTest::newRow("a FIFO") << QByteArray("fifo");
    QTest::newRow("a device") << QByteArray("/dev/zero");
    // The part before the NUL names another file, which exists.
    QTest::newRow("a NUL in the path") << QByteArray("a.txt\0b", 7);
}

void TestService::unreadableFileFailsTheSend()
{
    QFETCH(QByteArray, entry);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // All the special entries are created for every row, though a row uses one at most;
    // "missing.bin" is the name that is deliberately not created.
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600) == 0);
    QFile existing(dir.filePath("a.txt"));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("abc");
    existing.close();
    // Relative entries get the test's folder in front, by byte-array concatenation that keeps an
    // embedded NUL. The empty path and "/dev/zero" go through unchanged, as a prefix would turn
    // them into other cases.
    QByteArray path = entry;
    if (!entry.isEmpty() && !entry.startsWith('/'))
        path = QFile::encodeName(dir.path()) + '/' + entry;

    QCOMPARE(settle(login("alice")), kOk);
    QCOMPARE(settle(send(kCnvC2C, "echo", {file("f", path)})), QStringLiteral("70008 cannot read file"));
    QVERIFY(received().isEmpty());
}

void TestService::fileTooLongForADownloadFailsTheSend()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Sparse: no storage is taken.
    QFile large(dir.filePath("large.bin"));
    QVERIFY(large.open(QIODevice::WriteOnly));
    // The cast comes before the addition: in 32 bits UINT32_MAX + 1 would wrap to 0 and make an
    // empty file, where 4294967296 bytes are wanted.
    QVERIFY(large.resize(qint64(UINT32_MAX) + 1));
    large.close();
    const QByteArray path = QFile::encodeName(large.fileName());

    QCOMPARE(settle(login("alice")), kOk);
    // The length is refused when the file is sent, to a peer who would not even download it, and
    // not at a later download, whose length parameter has only 32 bits.
    QCOMPARE(settle(send(kCnvC2C, "carol", {file("large.bin", path)})),
        QStringLiteral("70014 file too long to download"));
    // One byte less is the longest that a download can say; carol does not
    // download it.
    QVERIFY(large.resize(qint64(UINT32_MAX)));
    QCOMPARE(settle(send(kCnvC2C, "carol", {file("large.bin", path)})), kOk);
}

void TestService::changedFileFailsItsDownload_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("download"); // the bytes, or the error

    // A change of content or size in place fails the download; the two rows at the end leave the
    // sent file itself as it was, even though its name is gone or leads elsewhere.
    const QString changed = QStringLiteral("70013 file changed after it was sent");
    QTest::newRow("shrunk") << "shrunk" << changed;
    QTest::newRow("grown") << "grown" << changed;
    QTest::newRow("rewritten, same size") << "rewritten" << changed;
    // The emulator holds the file that was sent, not its name.
    QTest::newRow("removed") << "removed"
                             << "sent bytes";
    QTest::newRow("replaced under its name") << "replaced"
                                             << "sent bytes";
}

void TestService::changedFileFailsItsDownload()
{
    QFETCH(QString, change);
    QFETCH(QString, download);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("notes.txt");
    // Returns false when the file cannot be opened or is not written completely, so QVERIFY
    // catches a setup that did not happen.
    const auto write = [](const QString &name, const QByteArray &bytes, QIODevice::OpenMode mode) {
        QFile out(name);
        return out.open(mode) && out.write(bytes) == bytes.size();
    };
    QVERIFY(write(path, "sent bytes", QIODevice::WriteOnly));
    {
        // Last written an hour ago, as most files sent are: a change now is
        // seen even where the file system's times are coarse.
        QFile old(path);
        QVERIFY(old.open(QIODevice::ReadWrite));
        QVERIFY(
            old.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }

    QCOMPARE(settle(login("alice")), kOk);
    // Stops the clock between the send and its answer, so the change below is certain to fall
    // before the download. On the real clock the two would race.
    timemu::setClockMode(timemu::ClockMode::Manual);
    Call &call = send(kCnvC2C, "echo", {file("notes.txt", QFile::encodeName(path))});
    // The changes differ in what stays the same. "rewritten" puts ten bytes over ten without
    // truncating, so the size cannot give it away. "replaced" renames a new file over the path,
    // which leaves the sent file's own content untouched but without a name.
    if (change == "shrunk")
        QVERIFY(QFile::resize(path, 4));
    else if (change == "grown")
        QVERIFY(write(path, " and more", QIODevice::Append));
    else if (change == "rewritten")
        QVERIFY(write(path, "SENT BYTES", QIODevice::ReadWrite));
    else if (change == "removed")
        QVERIFY(QFile::remove(path));
    else if (change == "replaced")
        QVERIFY(write(path + ".new", "new", QIODevice::WriteOnly)
            && ::rename(qPrintable(path + ".new"), qPrintable(path)) == 0);
    // The send's answer, echo's message and its download.
    QVERIFY(timemu::advanceClock(std::chrono::milliseconds(10)));
    // The send was answered before the download, so it succeeds in all rows; a changed file shows
    // up only in the download's result.
    QCOMPARE(call.outcome(), kOk);

    std::lock_guard<std::mutex> lock(g_inbox.mutex);
    QCOMPARE(g_inbox.downloads.size(), std::size_t(1));
    const Download &got = g_inbox.downloads.front();
    // Folds the result into one string, so a row can expect either the bytes or the error.
    QCOMPARE(got.error.isEmpty() ? QString::fromLatin1(got.bytes) : got.error, download);
}

namespace {

// How many of this process's descriptors are open on the file.
int descriptorsOn(const QString &path)
{
    // The links in /proc name resolved paths, so the file's own path has to be resolved as well,
    // or a symbolic link in the temporary folder's path would hide the matches. The file must
    // still exist for that.
    const QString target = QFileInfo(path).canonicalFilePath();
    int count = 0;
    for (const QFileInfo &link :
        QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
        // Counts descriptors of the whole process, the test's own included, so a test has to close
        // its QFile before it counts.
        if (link.symLinkTarget() == target)
            ++count;
    }
    return count;
}

} // namespace

void TestService::sentFilesAreLetGoAfterTheirLastUse_data()
{
    QTest::addColumn<QByteArray>("peer");
    // True ends the test by shutting the SDK down while the send still waits, instead of letting
    // it be answered.
    QTest::addColumn<bool>("uninit");
    QTest::newRow("downloaded from echo's answer") << QByteArray("echo") << false;
    QTest::newRow("sent to a peer who is elsewhere") << QByteArray("carol") << false;
    QTest::newRow("still waiting at TIMUninit") << QByteArray("echo") << true;
}

void TestService::sentFilesAreLetGoAfterTheirLastUse()
{
    QFETCH(QByteArray, peer);
    QFETCH(bool, uninit);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile out(dir.filePath("a.bin"));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("bytes");
    out.close();

    QCOMPARE(settle(login("alice")), kOk);
    // Keeps the send unanswered, so that the held descriptor can be counted before and after.
    timemu::setClockMode(timemu::ClockMode::Manual);
    Call &call = send(kCnvC2C, peer, {file("a.bin", QFile::encodeName(out.fileName()))});
    QCOMPARE(descriptorsOn(out.fileName()), 1); // held open, not read
    // Shutting down answers on the calling thread, so the outcome is there as soon as TIMUninit()
    // returns and needs no wait.
    if (uninit) {
        TIMUninit();
        QCOMPARE(call.outcome(), QStringLiteral("70001 SDK shut down"));
    } else {
        // Ten milliseconds cover the whole chain at the default delay: the send's answer at 2 ms
        // and echo's message at 4 ms, which starts the download.
        QVERIFY(timemu::advanceClock(std::chrono::milliseconds(10)));
        QCOMPARE(call.outcome(), kOk);
    }
    // However the send ended, no descriptor may remain; a leak here would add up in a process that
    // sends many files.
    QCOMPARE(descriptorsOn(out.fileName()), 0);
    std::lock_guard<std::mutex> lock(g_inbox.mutex);
    // Only echo sends the file back, and only if the send was answered before the shutdown, so the
    // other two rows expect no download.
    QCOMPARE(g_inbox.downloads.size(), std::size_t(peer == "echo" && !uninit ? 1 : 0));
}

void TestService::groupsKeepTheirMembersInJoiningOrder()
{
    QCOMPARE(settle(members("lobby")), QStringLiteral("70003 not logged in"));
    QCOMPARE(settle(login("alice")), kOk);
    // A member list does not require membership: alice has not joined, and the list shows echo,
    // who is in lobby from the start.
    QCOMPARE(settle(members("lobby")), QStringLiteral("ok [echo]"));
    QCOMPARE(settle(createGroup("team")), kOk);
    // The creator becomes the first member without joining.
    QCOMPARE(settle(members("team")), QStringLiteral("ok [alice]"));
    QCOMPARE(settle(joinGroup("lobby")), kOk);

    // Groups outlive sessions; bob and carol join after alice.
    for (const char *user : {"bob", "carol"}) {
        // Each log-in replaces the session before it, without a log-out; the membership of the
        // previous user stays.
        QCOMPARE(settle(login(user)), kOk);
        QCOMPARE(settle(joinGroup("team")), kOk);
    }
    // The session is still carol's after the loop. Quitting leaves [alice, bob], and joining again
    // puts carol back at the end, not twice in the list.
    QCOMPARE(settle(quitGroup("team")), kOk);
    QCOMPARE(settle(joinGroup("team")), kOk);
    QCOMPARE(settle(members("team")), QStringLiteral("ok [alice, bob, carol]"));
    // Joined several sessions ago, alice is still listed here.
    QCOMPARE(settle(members("lobby")), QStringLiteral("ok [echo, alice]"));
}

void TestService::groupRequestsFollowMembership_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("outcome");

    // Takes plain literals, so that each case below reads as one line of label, request, group and
    // outcome.
    const auto row = [](const char *name, const char *request, const char *group, const char *outcome) {
        QTest::newRow(name) << QString::fromLatin1(request) << QString::fromLatin1(group)
                            << QString::fromLatin1(outcome);
    };
    // alice is a member of "team" and not of "lobby".
    row("create existing", "create", "lobby", "70010 group already exists");
    row("create own again", "create", "team", "70010 group already exists");
    row("create without id", "create", "", "70005 empty identifier");
    row("join unknown", "join", "nowhere", "70009 no such group");
    row("join as member", "join", "team", "70011 already a member");
    row("quit unknown", "quit", "nowhere", "70009 no such group");
    row("quit as non-member", "quit", "lobby", "70012 not a member");
    row("members of unknown", "members", "nowhere", "70009 no such group");
    row("members as non-member", "members", "lobby", "ok [echo]");
}

void TestService::groupRequestsFollowMembership()
{
    QFETCH(QString, request);
    QFETCH(QString, group);
    QFETCH(QString, outcome);

    QCOMPARE(settle(login("alice")), kOk);
    QCOMPARE(settle(createGroup("team")), kOk);
    // A named array, because the helpers take a pointer into it, which must stay valid while the
    // request is made.
    const QByteArray id = group.toLatin1();
    Call *call = nullptr;
    if (request == "create")
        call = &createGroup(id.constData());
    else if (request == "join")
        call = &joinGroup(id.constData());
    else if (request == "quit")
        call = &quitGroup(id.constData());
    else
        call = &members(id.constData());
    QCOMPARE(settle(*call), outcome);
}

void TestService::groupMessagesNeedMembershipAndEchoAnswersInTheGroup()
{
    QCOMPARE(settle(login("alice")), kOk);
    // Membership is checked after existence: lobby exists and alice is outside it, while the next
    // line's group is unknown and gets a different answer.
    QCOMPARE(settle(send(kCnvGroup, "lobby", {text("hi all")})), QStringLiteral("70012 not a member"));
    QCOMPARE(settle(send(kCnvGroup, "nowhere", {text("hi")})), QStringLiteral("70009 no such group"));
    QVERIFY(received().isEmpty());

    QCOMPARE(settle(joinGroup("lobby")), kOk);
    // Echo is a member of lobby, so it answers there with the same two elements, and the line
    // names the group instead of echo.
    QCOMPARE(settle(send(kCnvGroup, "lobby", {text("hi all"), custom("{}")})), kOk);
    // In a group of one's own nobody is there to answer.
    QCOMPARE(settle(createGroup("solo")), kOk);
    QCOMPARE(settle(send(kCnvGroup, "solo", {text("anyone?")})), kOk);
    // Exactly one line: the two refused sends and the one to the group without other members left
    // nothing behind.
    QCOMPARE(received(), QStringList {"lobby: text \"hi all\", custom \"{}\""});
}

void TestService::answersForAnEndedSessionAreDropped()
{
    // A lambda converts to the SDK's plain function pointers only without captures, so the test
    // object is reached through a static pointer.
    static TestService *s_test;
    s_test = this;
    QCOMPARE(settle(login("alice")), kOk);
    // Echo's answer falls due half a second after the send's outcome; the
    // log-out asked for in that outcome is answered at once.
    timemu::setServiceDelay(std::chrono::milliseconds(500));
    // Static because the callbacks run on an emulator thread after SendMsg has returned, and the
    // structure has to be alive by then.
    static const CompletionCallbacks logOutOnSuccess {[](void *) {
                                                          // Setting the delay to 0 before asking for the
                                                          // log-out puts its answer ahead of echo's. The send
                                                          // is answered at about 500 ms and echo's message
                                                          // would come at about 1000 ms, by when the session
                                                          // is over.
                                                          timemu::setServiceDelay(
                                                              std::chrono::milliseconds(0));
                                                          s_test->logout();
                                                      },
        [](int32_t, const char *, void *) {}, nullptr};
    // Built by hand because send() would attach a record of its own instead of the callbacks that
    // log out.
    TIMConversationHandle conversation = CreateConversation();
    TIMGetConversation(conversation, kCnvC2C, "echo");
    TIMMessageHandle message = CreateTIMMessage();
    TIMElemHandle element = CreateMsgTextElem();
    SetContent(element, "hi");
    AddElem(message, element);
    SendMsg(conversation, message, &logOutOnSuccess);
    DestroyConversation(conversation);
    DestroyTIMMessage(message);
    DestroyElem(element);

    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");
    // The last record is the log-out's, added from within the callback. Its "ok" proves that the
    // send succeeded and that the callback ran; without it the empty inbox below would prove
    // nothing.
    QCOMPARE(m_calls.back().outcome(), kOk);
    QVERIFY(received().isEmpty());
}

void TestService::forceOfflineRaisesTheNoticeAndEndsTheSession()
{
    QCOMPARE(settle(login("alice")), kOk);
    timemu::forceOffline();
    // The notice comes from an emulator thread, so the test waits before it reads the count.
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");
    {
        // A scope of its own: the sends below make the message observer lock this mutex on another
        // thread, which would block if the test still held it.
        std::lock_guard<std::mutex> lock(g_inbox.mutex);
        QCOMPARE(g_inbox.kicks, 1);
        QVERIFY(g_inbox.kickThread != std::this_thread::get_id());
    }
    QCOMPARE(settle(sendTo("echo", "still here?")), QStringLiteral("70003 not logged in"));
    // Being forced offline ends the session but does not bar the user: the same log-in works
    // again.
    QCOMPARE(settle(login("alice")), kOk);
    QCOMPARE(settle(sendTo("echo", "back")), kOk);
}

void TestService::lastSessionEndSaysWhyItEnded()
{
    QCOMPARE(settle(login("alice")), kOk);
    QCOMPARE(settle(logout()), kOk);
    QCOMPARE(timemu::lastSessionEnd(), "logout");
    // A failed request changes nothing.
    QCOMPARE(settle(login("", "sig")), QStringLiteral("70004 identifier and signature must not be empty"));
    QCOMPARE(timemu::lastSessionEnd(), "logout");
    QCOMPARE(settle(login("alice")), kOk);
    QCOMPARE(settle(login("bob")), kOk);
    // A log-in over an existing session ends the old one, so the reason changes although nobody
    // logged out.
    QCOMPARE(timemu::lastSessionEnd(), "replaced");

    // Read by the observer of the notice, it is already the notice's reason.
    timemu::forceOffline();
    timemu::waitIdle();
    {
        std::lock_guard<std::mutex> lock(g_inbox.mutex);
        QCOMPARE(g_inbox.kickReasons, QStringList {"kicked"});
    }
    // Opens a session again, since the reset below can give its own reason only if there is a
    // session to end.
    QCOMPARE(settle(login("alice")), kOk);
    timemu::reset();
    QCOMPARE(timemu::lastSessionEnd(), "reset");
}

void TestService::undeliveredMessagesCountsTheQueuedDeliveries()
{
    using namespace std::chrono_literals;
    QCOMPARE(settle(login("alice")), kOk);
    QCOMPARE(timemu::undeliveredMessages(), std::size_t(0));
    timemu::setClockMode(timemu::ClockMode::Manual);
    // Answers due at 2 ms, the deliveries they queue at 4 ms.
    Call &first = sendTo("echo", "one");
    // Both are sent at the same point of the stopped clock, so their answers and then echo's two
    // messages fall due together.
    Call &second = sendTo("echo", "two");
    QVERIFY(timemu::advanceClock(2ms));
    QCOMPARE(first.outcome(), kOk);
    QCOMPARE(second.outcome(), kOk);
    // Delivery is a second step with its own delay: at 2 ms both sends are answered, yet their two
    // messages are still queued and the inbox is empty.
    QCOMPARE(timemu::undeliveredMessages(), std::size_t(2));
    QVERIFY(received().isEmpty());
    QVERIFY(timemu::advanceClock(2ms));
    QCOMPARE(received().size(), 2);
    QCOMPARE(timemu::undeliveredMessages(), std::size_t(0));

    // Dropped with the queue, they count no more.
    sendTo("echo", "three");
    QVERIFY(timemu::advanceClock(2ms));
    // The message has been queued but not delivered, which is the state the reset must clear.
    QCOMPARE(timemu::undeliveredMessages(), std::size_t(1));
    timemu::reset();
    QCOMPARE(timemu::undeliveredMessages(), std::size_t(0));
}

void TestService::faultsFailAShareOfOneOperation()
{
    QCOMPARE(settle(login("alice")), kOk);
    // The fields are the operation, the share of its requests that fail, the code and the
    // description.
    QVERIFY(timemu::setFault({"SendMsg", 0.5, 6014, std::string("network down")}));
    QStringList outcomes;
    for (int i = 0; i < 4; ++i)
        outcomes.append(settle(sendTo("echo", "hi")));
    const QString down = QStringLiteral("6014 network down");
    // The share is spread evenly and not drawn at random: at 0.5 the second and fourth of four
    // requests fail, so the exact order can be compared.
    QCOMPARE(outcomes, (QStringList {kOk, down, kOk, down}));
    QCOMPARE(received().size(), 2); // failed sends reach nobody
    // A different operation, to show that the fault is bound to the one it names.
    QCOMPARE(settle(members("lobby")), QStringLiteral("ok [echo]"));

    // Without a description the callback gets a null pointer, which the record shows as "null".
    QVERIFY(timemu::setFault({"TIMApplyJoinGroup", 1.0, -3, std::nullopt}));
    QCOMPARE(settle(joinGroup("lobby")), QStringLiteral("-3 null"));
    QCOMPARE(settle(members("lobby")), QStringLiteral("ok [echo]")); // a failed join changes nothing

    timemu::clearFaults();
    // Both operations work again, so clearing covers all the faults that were set.
    QCOMPARE(settle(sendTo("echo", "hi")), kOk);
    QCOMPARE(settle(joinGroup("lobby")), kOk);

    // A quarter, as the front page sets it: every fourth send.
    QVERIFY(timemu::setFault({"SendMsg", 0.25, 6014, std::string("network down")}));
    outcomes.clear();
    for (int i = 0; i < 8; ++i)
        outcomes.append(settle(sendTo("echo", "hi")));
    // At 0.25 the failures are the fourth and the eighth request; the sends made earlier in this
    // test do not shift the count.
    QCOMPARE(outcomes, (QStringList {kOk, kOk, kOk, down, kOk, kOk, kOk, down}));
}

void TestService::faultsMakeDownloadsFail()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile out(dir.filePath("a.txt"));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("abc");
    out.close();

    QCOMPARE(settle(login("alice")), kOk);
    QVERIFY(timemu::setFault({"GetFileFromFileElem", 1.0, 6015, std::string("download failed")}));
    // The send itself succeeds: the fault belongs to the download that the observer starts when
    // the file comes back.
    QCOMPARE(settle(send(kCnvC2C, "echo", {file("a.txt", QFile::encodeName(out.fileName()))})), kOk);
    std::lock_guard<std::mutex> lock(g_inbox.mutex);
    QCOMPARE(g_inbox.downloads.size(), std::size_t(1));
    QCOMPARE(g_inbox.downloads.front().error, QStringLiteral("6015 download failed"));
}

void TestService::faultsAndLatencyRejectUnknownOperations()
{
    // Each refusal has its own cause: an operation that takes no faults, a share above 1, a share
    // below 0, and a name in the wrong case.
    QVERIFY(!timemu::setFault({"TIMInit", 1.0, 1, std::nullopt}));
    QVERIFY(!timemu::setFault({"SendMsg", 1.5, 1, std::nullopt}));
    QVERIFY(!timemu::setFault({"SendMsg", -0.1, 1, std::nullopt}));
    QVERIFY(!timemu::setLatency("sendmsg", std::chrono::milliseconds(5)));
    QVERIFY(timemu::setFault({"SendMsg", 0.0, 1, std::nullopt})); // share 0: no fault
    // The log-in and the send both succeed, so the refused settings left no trace; a share of 1.5
    // kept by mistake would fail the send.
    QCOMPARE(settle(login("alice")), kOk);
    QCOMPARE(settle(sendTo("echo", "hi")), kOk);
}

void TestService::latencyDelaysOneOperation()
{
    // Answered after the send that follows it, the log-in is too late for it.
    QVERIFY(timemu::setLatency("TIMLogin", std::chrono::milliseconds(500)));
    // Both requests go out at nearly the same time: the send falls due after about 2 ms and the
    // log-in after about 502 ms, so the session does not exist yet when the send is judged.
    Call &logIn = login("alice");
    Call &send = sendTo("echo", "hi");
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");
    QCOMPARE(send.outcome(), QStringLiteral("70003 not logged in"));
    QCOMPARE(logIn.outcome(), kOk);

    // A latency of 0 removes the extra delay, and requests are again answered in the order they
    // were made.
    QVERIFY(timemu::setLatency("TIMLogin", std::chrono::milliseconds(0)));
    Call &again = login("bob");
    QCOMPARE(settle(sendTo("echo", "hi")), kOk);
    QCOMPARE(again.outcome(), kOk);
}

void TestService::uninitFailsWaitingRequestsAndEndsTheSession()
{
    QCOMPARE(settle(login("alice")), kOk);
    // Long enough that neither request can be answered on its own, so the outcomes below can only
    // come from the shutdown.
    timemu::setServiceDelay(std::chrono::hours(1));
    Call &send = sendTo("echo", "hi");
    Call &list = members("lobby");
    QCOMPARE(timemu::pendingRequests().size(), std::size_t(2));

    TIMUninit();
    // Failed at once, on the calling thread.
    QCOMPARE(send.outcome(), QStringLiteral("70001 SDK shut down"));
    QCOMPARE(list.outcome(), QStringLiteral("70001 SDK shut down"));
    // The one case in which an outcome runs on the test's own thread; a host that holds a lock
    // while it calls TIMUninit() would meet its own callback there.
    QCOMPARE(send.thread(), std::this_thread::get_id());

    // Put back before new requests are made, which would otherwise wait an hour.
    timemu::setServiceDelay(timemu::kDefaultServiceDelay);
    TIMInit();
    // TIMInit() starts the service again but does not bring back the session from before.
    QCOMPARE(settle(sendTo("echo", "hi")), QStringLiteral("70003 not logged in"));
    QVERIFY(received().isEmpty());
}

void TestService::environmentSetsTheStartingSettings()
{
    // Runs on each way out, including the early return of a failed QCOMPARE, so later tests do not
    // inherit the settings. The variables go before the reset, because it is the reset that reads
    // them.
    const auto restore = qScopeGuard([] {
        qunsetenv("QUORVEL_EMULATOR_FAULTS");
        qunsetenv("QUORVEL_EMULATOR_LATENCY");
        qunsetenv("QUORVEL_EMULATOR_DELAY_MS");
        timemu::reset();
    });
    // Items that do not parse are left out; the others apply.
    qputenv("QUORVEL_EMULATOR_FAULTS", "SendMsg:0.5:6014:network: down;NoSuchCall:1:2;TIMQuitGroup:x:1");
    // The first latency is 600000 ms, or ten minutes; the second is no number and is left out.
    qputenv("QUORVEL_EMULATOR_LATENCY", "TIMGetGroupMembers:600000;TIMLogout:soon");
    qputenv("QUORVEL_EMULATOR_DELAY_MS", "0");
    // The variables take effect here; setting them alone changes nothing in a running emulator.
    timemu::reset();
    TIMSetMessageCallBack(&g_messageObserver);

    QCOMPARE(settle(login("alice")), kOk);
    QStringList outcomes;
    for (int i = 0; i < 2; ++i)
        outcomes.append(settle(sendTo("echo", "hi")));
    // Two sends are enough at a share of 0.5. The description keeps its own colon: just the first
    // three colons of the item separate fields.
    QCOMPARE(outcomes, (QStringList {kOk, QStringLiteral("6014 network: down")}));
    // The item for TIMQuitGroup had "x" as its share, so no fault applies and the service gives
    // its normal answer.
    QCOMPARE(settle(quitGroup("lobby")), QStringLiteral("70012 not a member"));

    // Waiting for an hour-long answer is not an option: shut down instead.
    Call &list = members("lobby");
    // Polls until the list request alone is waiting, so the shutdown below is known to meet it.
    QTRY_COMPARE_WITH_TIMEOUT(timemu::pendingRequests().size(), std::size_t(1), 15000);
    TIMUninit();
    QCOMPARE(list.outcome(), QStringLiteral("70001 SDK shut down"));
}

void TestService::resetRestoresTheStartingState()
{
    QCOMPARE(settle(login("alice")), kOk);
    QCOMPARE(settle(createGroup("team")), kOk);
    QCOMPARE(settle(joinGroup("lobby")), kOk);
    QVERIFY(timemu::setFault({"TIMCreateGroupV2", 1.0, 1, std::nullopt}));
    // The last thing to be undone: in this mode requests wait for the test to complete them and
    // the service does not answer.
    timemu::setRequestMode(timemu::RequestMode::Manual);

    timemu::reset();
    QCOMPARE(timemu::requestMode(), timemu::RequestMode::Service);
    QCOMPARE(settle(createGroup("team")), QStringLiteral("70003 not logged in"));
    QCOMPARE(settle(login("bob")), kOk);
    QCOMPARE(settle(members("lobby")), QStringLiteral("ok [echo]"));
    // Succeeds only if both the old group and the fault are gone: the first would give code 70010,
    // the second code 1.
    QCOMPARE(settle(createGroup("team")), kOk);
}

void TestService::manualClockRunsWhatFallsDueInDueOrder()
{
    using namespace std::chrono_literals;
    QCOMPARE(settle(login("alice")), kOk);
    timemu::setClockMode(timemu::ClockMode::Manual);
    QCOMPARE(timemu::clockMode(), timemu::ClockMode::Manual);
    QVERIFY(timemu::setLatency("TIMGetGroupMembers", 30ms));
    // Due at 2 ms (echo's answer at 4 ms) and at 32 ms.
    Call &list = members("lobby");
    // Asked for second but due first: the order of the due times counts, not the order of the
    // requests.
    Call &send = sendTo("echo", "hi");

    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle"); // nothing is due yet
    QVERIFY(timemu::advanceClock(1ms));
    QCOMPARE(send.outcome(), QStringLiteral("pending"));
    // One millisecond before the send is due both requests still wait, and moving the clock has
    // answered nothing early.
    QCOMPARE(timemu::pendingRequests().size(), std::size_t(2));

    // The answer and the delivery that it queued both fall due in the span.
    QVERIFY(timemu::advanceClock(3ms));
    QCOMPARE(send.outcome(), kOk);
    // Although the test moves the clock, the callbacks still run on an emulator thread, as on the
    // real clock.
    QVERIFY(send.thread() != std::this_thread::get_id());
    QCOMPARE(received(), QStringList {"echo: text \"hi\""});
    QCOMPARE(list.outcome(), QStringLiteral("pending"));

    // Brings the clock to 1 + 3 + 27 = 31 ms, one short of the list's 32; the next step reaches it
    // exactly.
    QVERIFY(timemu::advanceClock(27ms));
    QCOMPARE(list.outcome(), QStringLiteral("pending"));
    QVERIFY(timemu::advanceClock(1ms));
    QCOMPARE(list.outcome(), QStringLiteral("ok [echo]"));

    // Back on the real clock, what waits comes in real time.
    Call &again = sendTo("echo", "again");
    timemu::setClockMode(timemu::ClockMode::Real);
    QCOMPARE(settle(again), kOk);
    // The delivery came too, since settle() waits for the messages that the answer queued and not
    // just for the answer.
    QCOMPARE(received().size(), 2);
}

void TestService::manualClockSpansTheLongestDelayWithoutSleeping()
{
    timemu::setClockMode(timemu::ClockMode::Manual);
    QVERIFY(timemu::setServiceDelay(timemu::kMaxDelay));
    // The operation's latency is added to the service's delay, so the log-in is due after twice
    // kMaxDelay: still pending after one span, answered after the second.
    QVERIFY(timemu::setLatency("TIMLogin", timemu::kMaxDelay));
    Call &call = login("alice");
    QVERIFY(timemu::advanceClock(timemu::kMaxDelay));
    QCOMPARE(call.outcome(), QStringLiteral("pending"));
    QVERIFY(timemu::advanceClock(timemu::kMaxDelay));
    QCOMPARE(call.outcome(), kOk);

    timemu::forceOffline();
    // The notice waits for the service's delay as well, so it too needs the clock moved before it
    // is raised.
    QVERIFY(timemu::advanceClock(timemu::kMaxDelay));
    std::lock_guard<std::mutex> lock(g_inbox.mutex);
    QCOMPARE(g_inbox.kicks, 1);
}

void TestService::delaysOutOfRangeAreRefused()
{
    using namespace std::chrono_literals;
    timemu::setClockMode(timemu::ClockMode::Manual);
    QVERIFY(timemu::setServiceDelay(100ms));
    // A refused call returns false and must leave the 100 ms in force, which the two steps of 99
    // ms and 1 ms below check to the millisecond.
    QVERIFY(!timemu::setServiceDelay(-1ms));
    QVERIFY(!timemu::setServiceDelay(timemu::kMaxDelay + 1ms));
    QVERIFY(!timemu::setLatency("TIMLogin", timemu::kMaxDelay + 1ms));
    // A delay that overflowed would have made the answer due at once.
    QVERIFY(!timemu::setServiceDelay(std::chrono::milliseconds::max()));
    Call &call = login("alice");
    QVERIFY(timemu::advanceClock(99ms));
    QCOMPARE(call.outcome(), QStringLiteral("pending"));
    QVERIFY(timemu::advanceClock(1ms));
    QCOMPARE(call.outcome(), kOk);
}

void TestService::environmentDelaysOutOfRangeAreNamedAndLeftOut()
{
    const auto restore = qScopeGuard([] {
        qunsetenv("QUORVEL_EMULATOR_FAULTS");
        qunsetenv("QUORVEL_EMULATOR_LATENCY");
        qunsetenv("QUORVEL_EMULATOR_DELAY_MS");
        timemu::reset();
    });
    // Far above the upper limit of 86400000 ms, which is one day.
    qputenv("QUORVEL_EMULATOR_DELAY_MS", "9223372036854");
    // One millisecond over the limit, one value below zero, and the limit itself. The last is
    // accepted, so it does not appear among the expected messages.
    qputenv("QUORVEL_EMULATOR_LATENCY", "TIMLogin:86400001;TIMLogout:-5;TIMQuitGroup:86400000");
    qputenv("QUORVEL_EMULATOR_FAULTS", "SendMsg:0.0000001:6014");
    // Started before the reset, as the messages are written while the settings are read.
    StdoutCapture errors(stderr);
    timemu::reset();
    const QByteArray expected
        = "libtim emulator: ignoring \"9223372036854\" in QUORVEL_EMULATOR_DELAY_MS: "
          "expected milliseconds from 0 to 86400000\n"
          "libtim emulator: ignoring \"TIMLogin:86400001\" in QUORVEL_EMULATOR_LATENCY: "
          "expected OPERATION:milliseconds from 0 to 86400000\n"
          "libtim emulator: ignoring \"TIMLogout:-5\" in QUORVEL_EMULATOR_LATENCY: "
          "expected OPERATION:milliseconds from 0 to 86400000\n"
          "libtim emulator: ignoring \"SendMsg:0.0000001:6014\" in QUORVEL_EMULATOR_FAULTS: "
          "expected OPERATION:SHARE:CODE[:DESCRIPTION]\n";
    // Compares the whole output, so a missing message, an extra one or another order fails as
    // well.
    QCOMPARE(errors.finish(), expected);

    // The default delay stands, and the log-in is not answered at once.
    timemu::setClockMode(timemu::ClockMode::Manual);
    Call &call = login("alice");
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");
    // Had the refused delay been read as 0, the log-in would be answered by now even with the
    // clock stopped.
    QCOMPARE(call.outcome(), QStringLiteral("pending"));
    QVERIFY(timemu::advanceClock(timemu::kDefaultServiceDelay));
    QCOMPARE(call.outcome(), kOk);
    QCOMPARE(settle(sendTo("echo", "hi")), QStringLiteral("pending")); // no fault: answered in 2 ms
    QVERIFY(timemu::advanceClock(timemu::kDefaultServiceDelay));
    // The last record is the send above, whose reference was not kept. Its success shows that the
    // refused fault item has no effect.
    QCOMPARE(m_calls.back().outcome(), kOk);
}

void TestService::aFixtureLoadsAtStartAndRoundTrips()
{
    const auto restore = qScopeGuard([] {
        qunsetenv("QUORVEL_EMULATOR_FIXTURE");
        timemu::reset();
    });
    qputenv("QUORVEL_EMULATOR_FIXTURE", QFile::encodeName(exampleFile("fixtures/team.json")));
    // Loads the fixture, since the starting state is built from the environment on a reset.
    timemu::reset();
    TIMSetMessageCallBack(&g_messageObserver);

    // The export is the fixture as it was loaded, and valid by the schema.
    const std::optional<std::string> exported = timemu::exportFixture();
    QVERIFY(exported);
    const QByteArray exportedText = QByteArray::fromStdString(*exported);
    // An empty string means that the schema has no objection; otherwise the comparison prints the
    // problem.
    QCOMPARE(schemaProblem(exportedText), QString());
    // Compared as parsed documents, so spacing and the order of keys do not matter.
    QCOMPARE(
        QJsonDocument::fromJson(exportedText), QJsonDocument::fromJson(exampleContent("fixtures/team.json")));
    const timemu::FixtureImport again = timemu::importFixture(*exported, true);
    QCOMPARE(QString::fromStdString(again.error), QString());
    QVERIFY(again.imported);
    // Here the text itself must match: exporting, importing and exporting again may not change a
    // byte.
    QCOMPARE(timemu::exportFixture(), exported);

    // Its state is the service's: the members, the settings, the messages
    // that wait for carol with their file's bytes.
    QCOMPARE(settle(login("bob")), kOk);
    QCOMPARE(settle(members("team")), QStringLiteral("ok [bob, carol]"));
    // Nothing waited for bob, so the messages below are tied to their receiver and not handed to
    // whoever logs in first.
    QCOMPARE(received(), QStringList());
    QCOMPARE(settle(login("carol")), kOk);
    // The log-in alone delivers what was waiting, in order, from private and group conversations
    // alike, under the conversation's name.
    QCOMPARE(received(),
        QStringList({"bob: text \"are you there?\"", "team: text \"stand-up at ten\"",
            "bob: text \"the notes\", file \"notes.txt\""}));
    {
        std::lock_guard<std::mutex> lock(g_inbox.mutex);
        QCOMPARE(g_inbox.downloads.size(), std::size_t(1));
        QCOMPARE(g_inbox.downloads.front().bytes, QByteArray("first line\nsecond line\n"));
    }
    timemu::setClockMode(timemu::ClockMode::Manual);
    // Due at exactly 52 ms: still pending at 51 and answered one step later. That is far beyond
    // the default 2 ms, so the fixture's settings are in force.
    Call &list = members("team");
    QVERIFY(timemu::advanceClock(std::chrono::milliseconds(51)));
    QCOMPARE(list.outcome(), QStringLiteral("pending"));
    QVERIFY(timemu::advanceClock(std::chrono::milliseconds(1)));
    QCOMPARE(list.outcome(), QStringLiteral("ok [bob, carol]"));
}

void TestService::importNeedsTheStartingStateOrReplace()
{
    const QByteArray fixture = R"({"groups": [{"group": "crew", "members": ["dave"]}],
        "settings": [{"setting": "fault:TIMCreateGroupV2", "value": "1:6014:no groups today"}]})";
    QCOMPARE(settle(login("alice")), kOk);
    QCOMPARE(settle(createGroup("team")), kOk);
    // Taken after the group was created, so the comparison below would notice if the refused
    // import had touched it.
    const std::optional<std::string> before = timemu::exportFixture();

    // Without the second argument an import does not replace anything and is refused, because the
    // team group goes beyond the starting state.
    const timemu::FixtureImport refused = timemu::importFixture(fixture.toStdString());
    QVERIFY(!refused.imported);
    QCOMPARE(QString::fromStdString(refused.error),
        QStringLiteral("the service holds more than its starting state; replace it to import"));
    QCOMPARE(timemu::exportFixture(), before);

    const timemu::FixtureImport replaced = timemu::importFixture(fixture.toStdString(), true);
    QVERIFY(replaced.imported);
    // The session stays; the groups and the settings are the fixture's.
    QCOMPARE(settle(members("team")), QStringLiteral("70009 no such group"));
    QCOMPARE(settle(members("crew")), QStringLiteral("ok [dave]"));
    // The name is free again, so this failure comes from the fixture's fault and not from an
    // existing group.
    QCOMPARE(settle(createGroup("team")), QStringLiteral("6014 no groups today"));
}

void TestService::badFixturesAreRefusedWhole_data()
{
    QTest::addColumn<QByteArray>("fixture");
    QTest::addColumn<QString>("error");
    for (const BadFixture &bad : badFixtures())
        QTest::newRow(bad.name) << bad.fixture << bad.error;
}

void TestService::badFixturesAreRefusedWhole()
{
    QFETCH(QByteArray, fixture);
    QFETCH(QString, error);
    const std::optional<std::string> before = timemu::exportFixture();
    // Permission to replace must not make a bad fixture acceptable, nor clear the old state before
    // the error is found, so both variants expect the same error and an unchanged export.
    for (const bool replace : {false, true}) {
        const timemu::FixtureImport refused = timemu::importFixture(fixture.toStdString(), replace);
        QVERIFY(!refused.imported);
        QCOMPARE(QString::fromStdString(refused.error), error);
        QCOMPARE(timemu::exportFixture(), before);
    }
}

void TestService::scriptedPeersAnswerByTheirRules()
{
    using namespace std::chrono_literals;
    const auto restore = qScopeGuard([] {
        qunsetenv("QUORVEL_EMULATOR_FIXTURE");
        qunsetenv("QUORVEL_EMULATOR_PEERS");
        timemu::reset();
    });
    qputenv("QUORVEL_EMULATOR_FIXTURE", QFile::encodeName(exampleFile("fixtures/team.json")));
    qputenv("QUORVEL_EMULATOR_PEERS", QFile::encodeName(exampleFile("peers/rules.json")));
    timemu::reset();
    TIMSetMessageCallBack(&g_messageObserver);

    // grace has joined team and greeted its members, who were away.
    QCOMPARE(settle(login("bob")), kOk);
    // The fixture alone gives bob and carol; grace comes last because the rules make her join
    // after it is loaded.
    QCOMPARE(settle(members("team")), QStringLiteral("ok [bob, carol, grace]"));
    QCOMPARE(received(), QStringList {"team: text \"hello team, grace here\""});

    // dave answers a text that matches with the template, 200 ms later.
    timemu::setClockMode(timemu::ClockMode::Manual);
    // Three delays add up: the send is answered at 2 ms, and dave's message follows 2 ms plus his
    // own 200 ms later, at 204. The steps below stop at 2, 203 and 204 ms.
    Call &ping = sendTo("dave", "ping world");
    QVERIFY(timemu::advanceClock(2ms));
    QCOMPARE(ping.outcome(), kOk);
    QVERIFY(timemu::advanceClock(201ms));
    // The one line is still grace's greeting.
    QCOMPARE(received().size(), 1);
    QVERIFY(timemu::advanceClock(1ms));
    QCOMPARE(received().last(), QStringLiteral("dave: text \"pong world, from dave\""));
    timemu::setClockMode(timemu::ClockMode::Real);

    // A received text is copied into the answer, never read as a template
    // or a pattern; the next rule takes what the first does not.
    QCOMPARE(settle(sendTo("dave", "ping {1} {{0}} (.*)$")), kOk);
    // The text holds placeholders and pattern characters on purpose; if it were expanded a second
    // time, the answer would differ from what was sent.
    QCOMPARE(received().last(), QStringLiteral("dave: text \"dave got: ping {1} {{0}} (.*)$\""));

    // erin sends every file back, and nothing else.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("report.txt");
    QVERIFY(writeFile(path, "quarterly figures"));
    // The lines from here on are counted relative to this, so the exchanges with dave need not be
    // tallied.
    const int before = received().size();
    QCOMPARE(settle(sendTo("erin", "a text")), kOk);
    QCOMPARE(settle(send(kCnvC2C, "erin", {file("report.txt", QFile::encodeName(path))})), kOk);
    // The text to erin was accepted without an answer, so the file is the only new line.
    QCOMPARE(received().mid(before), QStringList {"erin: file \"report.txt\""});
    {
        std::lock_guard<std::mutex> lock(g_inbox.mutex);
        QCOMPARE(g_inbox.downloads.back().bytes, QByteArray("quarterly figures"));
    }

    // frank fails every fifth request with the code, and takes the others.
    QStringList outcomes;
    for (int i = 0; i < 10; ++i)
        outcomes.append(settle(sendTo("frank", "job " + QByteArray::number(i))));
    QStringList expected;
    // Counts from 1 as the rule does, while the loop above counts from 0: the failures are "job 4"
    // and "job 9".
    for (int i = 1; i <= 10; ++i)
        expected.append(i % 5 == 0 ? QStringLiteral("6014 frank is busy") : kOk);
    QCOMPARE(outcomes, expected);
    // Only erin's file was added: frank takes or refuses requests but sends nothing back.
    QCOMPARE(received().size(), before + 1);

    // echo, in the rules file too, answers as ever.
    QCOMPARE(settle(sendTo("echo", "still there?")), kOk);
    QCOMPARE(received().last(), QStringLiteral("echo: text \"still there?\""));
}

void TestService::peersOfABadRulesFileAreLeftOut()
{
    const auto restore = qScopeGuard([] {
        qunsetenv("QUORVEL_EMULATOR_PEERS");
        timemu::reset();
    });
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("rules.json");
    // The zero in "every" is what makes the rules bad; the rest of the file is well formed, so
    // dave would answer if the file were taken in part.
    QVERIFY(writeFile(
        path, R"({"peers": [{"peer": "dave", "rules": [{"on": "text", "reply": "hi", "every": 0}]}]})"));
    qputenv("QUORVEL_EMULATOR_PEERS", QFile::encodeName(path));
    timemu::reset();
    TIMSetMessageCallBack(&g_messageObserver);

    // The built-in rules stay: echo answers, dave does not.
    QCOMPARE(settle(login("alice")), kOk);
    // With his rules left out, dave is like any peer who is elsewhere: the message is accepted and
    // nothing comes back.
    QCOMPARE(settle(sendTo("dave", "hello")), kOk);
    QCOMPARE(settle(sendTo("echo", "hello")), kOk);
    QCOMPARE(received(), QStringList {"echo: text \"hello\""});
}
// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestService)
#include "tst_service.moc"
