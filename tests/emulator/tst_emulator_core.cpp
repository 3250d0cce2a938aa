// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The emulator's core: journal, handles, reads, requests and reset.
#include "emulator_fixture.h"

#include <tim.h>
#include <tim_emulator.h>

#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

using Call = std::function<bool()>;
// Lets a column of a test table hold a Call: addColumn and QFETCH work on types known to Qt's
// meta-type system.
Q_DECLARE_METATYPE(Call)

// Handles of every kind that a host makes, for calls given the wrong one.
struct Handles {
    TIMConversationHandle conversation;
    TIMMessageHandle message;
    // The test that fills this struct also adds this element to the message, so GetElem on the
    // message must give back this very handle.
    TIMElemHandle text;
    TIMNewGroupInfoHandle info;
};
using HandleCall = std::function<int(const Handles &)>;
// Needed for the "call" column of the wrong-handle table, in the same way as for Call.
Q_DECLARE_METATYPE(HandleCall)

// A handle passed where another kind is wanted, as a C host can.
template <typename Wanted>
Wanted as(const void *handle)
{
    // Going through void pointers drops the handle's type, so the compiler accepts the mismatch
    // and it is left to the emulator to notice it at run time.
    return static_cast<Wanted>(const_cast<void *>(handle));
}

namespace {

// The counters are atomic because outcomes may run on emulator threads while the test thread reads
// them.
std::atomic<int> g_successes {0};
std::atomic<int> g_errors {0};
std::atomic<int> g_lastCode {0};
// Guards g_lastDescription, a string that cannot be atomic. Writers, the reader and init() take
// it.
std::mutex g_lastDescriptionMutex;
std::string g_lastDescription;

void countSuccess(void *)
{
    ++g_successes;
}

// Error callback shared by the cases. Description and code are stored before g_errors goes up, so
// a thread that sees the new count finds both already written. With several errors the last one
// wins.
void countError(int32_t code, const char *description, void *)
{
    {
        std::lock_guard<std::mutex> lock(g_lastDescriptionMutex);
        // Building a std::string from a null pointer is undefined, so a null description is kept
        // as the word "null", which also tells it apart from an empty one.
        g_lastDescription = description ? description : "null";
    }
    g_lastCode = code;
    ++g_errors;
}

// Returns a copy made under the lock, so the caller can compare it while further errors arrive.
std::string lastDescription()
{
    std::lock_guard<std::mutex> lock(g_lastDescriptionMutex);
    return g_lastDescription;
}

// Counts either outcome and needs no user data. It has static storage, so its address stays valid
// for requests that are completed after the function that started them has returned.
const CompletionCallbacks kCounting {&countSuccess, &countError, nullptr};

// How long an emulator thread is held, or waited for, at the most.
constexpr auto kHoldBound = std::chrono::seconds(30);

} // namespace

// Qt Test calls init() before each test function and before each row of a table, so a case may
// count on handle numbers that start at #1, an empty journal and counters at zero.
class TestEmulatorCore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // The reset comes before the counters are cleared, so that errors it hands to requests
        // left over from an earlier case are not counted in this one.
        fixture::resetManual();
        g_successes = 0;
        g_errors = 0;
        g_lastCode = 0;
        std::lock_guard<std::mutex> lock(g_lastDescriptionMutex);
        g_lastDescription.clear();
    }

    void journalFormatsArguments();
    void journalQuotesBytesAsWrittenOut_data();
    void journalQuotesBytesAsWrittenOut();
    void journalOffKeepsNoLine();
    void journalKeepsItsLatestLines_data();
    void journalKeepsItsLatestLines();
    void handlesAreTrackedUntilDestroyed();
    void callsGivenAHandleOfAnotherKindChangeNothing_data();
    void callsGivenAHandleOfAnotherKindChangeNothing();
    void memberHandlesLiveOnlyForTheirCallback();
    void readsHonourTheInOutLength_data();
    void readsHonourTheInOutLength();
    void refusedReadLeavesTheBufferUntouched();
    void requestsWaitUntilCompletedOnce();
    void completingARequestThatRanLeavesTheOthersPending();
    void pendingRequestsNameTheirTarget();
    void refusedCallKeepsNoRequest();
    void eachRequestTakesTheRefusalOfItsOperation_data();
    void eachRequestTakesTheRefusalOfItsOperation();
    void automaticModeSucceedsOnAnEmulatorThread();
    void uninitFailsEveryPendingRequest();
    void uninitWhileAnAnswerWaitsForItsTime();
    void resetFailsPendingAndNumbersHandlesAgain();
    void outcomesOnManyThreadsAtOnceRunOnceEach();
    void twoCompletionsOfOneRequestGiveOneOutcome();
    void waitIdleWaitsForABusyWorker();
    void aRequestBeingCompletedCannotBeCompletedAgain();
    void anEmulatorThreadRunsItsTasksByDueTime();
    void controlCallsRejectWhatTheyCannotHonour_data();
    void controlCallsRejectWhatTheyCannotHonour();
    void waitingOnAnEmulatorThreadReturnsAtOnce();
    void automaticModeAndAManualCompletionGiveOneOutcome_data();
    void automaticModeAndAManualCompletionGiveOneOutcome();
    void aDroppedCompletionLeavesTheRequestToTheShutdown_data();
    void aDroppedCompletionLeavesTheRequestToTheShutdown();
    void anUnopenableJournalFileIsNamedOnce();
    void codesHaveTheirDescriptions_data();
    void codesHaveTheirDescriptions();
};

void TestEmulatorCore::journalFormatsArguments()
{
    TIMConversationHandle conversation = CreateConversation();
    // The name holds the bytes that need care in a quoted line: a quote, a backslash, a line feed,
    // and 0xe9, which alone is not valid UTF-8. The journal must show the last two as \x0a and
    // \xe9.
    TIMGetConversation(conversation, kCnvC2C, "a\"b\\c\n\xe9");
    TIMElemHandle element = CreateCustomElemHandle();
    // The length of 3 is given because the data has a NUL in the middle. The journal must write
    // out the bytes on both sides of it.
    SetCustomElemData(element, "x\0y", 3);
    // A structure passed by pointer appears in the journal with its fields in braces, whereas the
    // callbacks below appear by type name alone, so no address makes the line differ between runs.
    UserInfo user {"-1", "1400", "bob"};
    TIMLogin(-7, &user, nullptr, &kCounting);
    SendMsg(conversation, nullptr, &kCounting);
    DestroyElem(element);
    // The handle is no longer tracked and so has no number: the journal writes #? for it, and the
    // call must not crash.
    DestroyElem(element); // stale

    const QStringList expected {
        "CreateConversation",
        R"(TIMGetConversation #1 1 "a\"b\\c\x0a\xe9")",
        "CreateCustomElemHandle",
        R"(SetCustomElemData #2 "x\x00y" 3)",
        R"(TIMLogin -7 @UserInfo{"-1" "1400" "bob"} null @CompletionCallbacks)",
        "SendMsg #1 null @CompletionCallbacks",
        "DestroyElem #2",
        "DestroyElem #?",
    };
    // Compared before the conversation is destroyed, since that call adds a line of its own.
    QCOMPARE(fixture::journal(), expected);
    DestroyConversation(conversation);
}

void TestEmulatorCore::journalQuotesBytesAsWrittenOut_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("line");

    // The literal is split after \x7f because b is a hexadecimal digit: written in one piece, the
    // escape would swallow it.
    QTest::newRow("DEL") << QByteArray("a\x7f"
                                       "b")
                         << R"(SetCustomElemData #1 "a\x7fb" 3)";
    // Tilde (0x7e) and space (0x20) are the two ends of the range written as it is. Their
    // neighbours outside it, 0x7f and 0x1f, have rows that expect an escape.
    QTest::newRow("tilde, the last printable byte") << QByteArray("~") << R"(SetCustomElemData #1 "~" 1)";
    QTest::newRow("space, the first printable byte") << QByteArray(" ") << R"(SetCustomElemData #1 " " 1)";
    QTest::newRow("unit separator, below space") << QByteArray("\x1f") << R"(SetCustomElemData #1 "\x1f" 1)";
    // The length is given because QByteArray would otherwise stop at the NUL and the row would
    // repeat the empty one.
    QTest::newRow("NUL") << QByteArray("\0", 1) << R"(SetCustomElemData #1 "\x00" 1)";
    QTest::newRow("tab, line feed, carriage return")
        << QByteArray("\t\n\r") << R"(SetCustomElemData #1 "\x09\x0a\x0d" 3)";
    QTest::newRow("first and last byte above ASCII")
        << QByteArray("\x80\xff") << R"(SetCustomElemData #1 "\x80\xff" 2)";
    QTest::newRow("quote and backslash") << QByteArray("\"\\") << R"(SetCustomElemData #1 "\"\\" 2)";
    QTest::newRow("empty") << QByteArray() << R"(SetCustomElemData #1 "" 0)";
}

void TestEmulatorCore::journalQuotesBytesAsWrittenOut()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, line);
    TIMElemHandle element = CreateCustomElemHandle();
    // The byte count goes in separately and comes out as the last number of the line. It counts
    // the raw bytes and not the escapes: three bytes stay 3 although \x09\x0a\x0d takes twelve
    // characters.
    QCOMPARE(SetCustomElemData(element, bytes.constData(), static_cast<uint32_t>(bytes.size())), 0);
    DestroyElem(element);
    QCOMPARE(fixture::journalOf({"SetCustomElemData"}), QStringList {line});
}

void TestEmulatorCore::journalOffKeepsNoLine()
{
    timemu::setJournalEnabled(false);
    TIMConversationHandle conversation = CreateConversation();
    TIMGetConversation(conversation, kCnvC2C, "peer");
    timemu::setJournalEnabled(true);
    DestroyConversation(conversation);
    // The creation went unrecorded, yet the handle is #1: numbering goes on while the journal is
    // off.
    QCOMPARE(fixture::journal(), QStringList {"DestroyConversation #1"});
}

void TestEmulatorCore::journalKeepsItsLatestLines_data()
{
    QTest::addColumn<QByteArray>("limit"); // empty: unset
    QTest::addColumn<int>("calls");
    QTest::addColumn<int>("kept");
    // Five calls more than the default limit, so the oldest five must go. The first line kept is
    // 10005 - 10000 + 1, "TIMSetMode 6".
    QTest::newRow("by default") << QByteArray() << 10005 << 10000;
    QTest::newRow("three") << QByteArray("3") << 5 << 3;
    // Zero is a limit like others and keeps nothing; it does not fall back to the default, as the
    // text in the next row does.
    QTest::newRow("none") << QByteArray("0") << 5 << 0;
    QTest::newRow("not a number") << QByteArray("many") << 10005 << 10000;
}

void TestEmulatorCore::journalKeepsItsLatestLines()
{
    QFETCH(QByteArray, limit);
    QFETCH(int, calls);
    QFETCH(int, kept);
    if (limit.isEmpty())
        qunsetenv("QUORVEL_EMULATOR_JOURNAL_LINES");
    else
        qputenv("QUORVEL_EMULATOR_JOURNAL_LINES", limit);
    timemu::reset(); // reads the variable
    // The limit has been read by now. Taking the variable away at once keeps it from the reset at
    // the end, even if a comparison in between fails and leaves the function early.
    qunsetenv("QUORVEL_EMULATOR_JOURNAL_LINES");
    // Numbering the calls makes each line tell its place. For 5 calls and a limit of 3 the journal
    // must run from "TIMSetMode 3" to "TIMSetMode 5".
    for (int i = 1; i <= calls; ++i)
        TIMSetMode(i);
    const std::vector<std::string> journal = timemu::journal();
    QCOMPARE(int(journal.size()), kept);
    // With nothing kept, front() and back() on the empty vector would be undefined.
    if (kept > 0) {
        QCOMPARE(journal.front(), "TIMSetMode " + std::to_string(calls - kept + 1));
        QCOMPARE(journal.back(), "TIMSetMode " + std::to_string(calls));
    }
    // Read again with the variable gone, so that the cases after this one get the default limit
    // back.
    timemu::reset();
}

void TestEmulatorCore::handlesAreTrackedUntilDestroyed()
{
    TIMConversationHandle conversation = CreateConversation();
    TIMMessageHandle message = CreateTIMMessage();
    TIMElemHandle element = CreateFileElemHandle();
    TIMNewGroupInfoHandle info = CreateNewGroupInfoHandle();
    // The four kinds share one sequence of numbers, and a handle keeps its number when others are
    // destroyed: #3 is still #3 below, after #2 and #4 have gone.
    QCOMPARE(timemu::liveHandles(),
        (std::vector<std::string> {"#1 conversation", "#2 message", "#3 element", "#4 new-group-info"}));
    DestroyTIMMessage(message);
    DestroyNewGroupInfoHandle(info);
    QCOMPARE(timemu::liveHandles(), (std::vector<std::string> {"#1 conversation", "#3 element"}));
    DestroyConversation(conversation);
    DestroyElem(element);
    QVERIFY(timemu::liveHandles().empty());
}

void TestEmulatorCore::callsGivenAHandleOfAnotherKindChangeNothing_data()
{
    using timemu::kStatusBadArgument;
    using timemu::kStatusReadRefused;
    QTest::addColumn<HandleCall>("call");
    QTest::addColumn<int>("status");

    // Runs one of the reading functions on a wrong handle and gives back its status, or -1 if the
    // buffer was written to. The rows wrap their function in a lambda that takes a void pointer,
    // so one signature fits them.
    const auto read = [](int (*get)(const void *, char *, uint32_t *), const void *handle) {
        // Seven marks and the terminating NUL fill the eight bytes, which lets strcmp check the
        // buffer as a string.
        char buffer[8] = "#######";
        uint32_t length = sizeof buffer;
        const int status = get(handle, buffer, &length);
        // A refused read leaves the buffer as it was.
        return std::strcmp(buffer, "#######") == 0 ? status : -1;
    };
    // The lambda is wrapped in HandleCall because Qt Test compares the type of the value with that
    // of the column; a bare lambda has a type of its own.
    QTest::newRow("TIMGetConversation on a message") << HandleCall([](const Handles &h) {
        return TIMGetConversation(as<TIMConversationHandle>(h.message), kCnvC2C, "p");
    }) << kStatusBadArgument;
    QTest::newRow("SetContent on a conversation")
        << HandleCall([](const Handles &h) { return SetContent(as<TIMElemHandle>(h.conversation), "x"); })
        << kStatusBadArgument;
    QTest::newRow("SetCustomElemData on a group info")
        << HandleCall([](const Handles &h) { return SetCustomElemData(as<TIMElemHandle>(h.info), "x", 1); })
        << kStatusBadArgument;
    QTest::newRow("SetFileElemFilePath on a message") << HandleCall([](const Handles &h) {
        return SetFileElemFilePath(as<TIMElemHandle>(h.message), "/p", 2);
    }) << kStatusBadArgument;
    QTest::newRow("SetFileElemFileName on a conversation") << HandleCall([](const Handles &h) {
        return SetFileElemFileName(as<TIMElemHandle>(h.conversation), "n", 1);
    }) << kStatusBadArgument;
    QTest::newRow("SetNewGroupInfoGroupName on an element") << HandleCall([](const Handles &h) {
        return SetNewGroupInfoGroupName(as<TIMNewGroupInfoHandle>(h.text), "n", 1);
    }) << kStatusBadArgument;
    QTest::newRow("SetNewGroupInfoId on a conversation") << HandleCall([](const Handles &h) {
        return SetNewGroupInfoId(as<TIMNewGroupInfoHandle>(h.conversation), "g");
    }) << kStatusBadArgument;
    QTest::newRow("SetNewGroupInfoGroupType on a message") << HandleCall([](const Handles &h) {
        return SetNewGroupInfoGroupType(as<TIMNewGroupInfoHandle>(h.message), "Public");
    }) << kStatusBadArgument;
    QTest::newRow("AddElem of a conversation")
        << HandleCall([](const Handles &h) { return AddElem(h.message, as<TIMElemHandle>(h.conversation)); })
        << kStatusBadArgument;
    QTest::newRow("AddElem to an element")
        << HandleCall([](const Handles &h) { return AddElem(as<TIMMessageHandle>(h.text), h.text); })
        << kStatusBadArgument;
    QTest::newRow("GetConversationFromMsg, arguments swapped") << HandleCall([](const Handles &h) {
        return GetConversationFromMsg(
            as<TIMConversationHandle>(h.message), as<TIMMessageHandle>(h.conversation));
    }) << kStatusBadArgument;
    // This function returns a count and has no status to give, so a wrong handle must look like a
    // message without elements. GetElem and GetElemType below answer null and 0 in the same way.
    QTest::newRow("GetElemCount of a conversation")
        << HandleCall([](const Handles &h) { return GetElemCount(as<TIMMessageHandle>(h.conversation)); })
        << 0;
    QTest::newRow("GetElem of an element") << HandleCall([](const Handles &h) {
        return GetElem(as<TIMMessageHandle>(h.text), 0) == nullptr ? 0 : 1;
    }) << 0;
    QTest::newRow("GetElemType of a message")
        << HandleCall([](const Handles &h) { return GetElemType(as<TIMElemHandle>(h.message)); }) << 0;
    QTest::newRow("GetContent of a conversation") << HandleCall([read](const Handles &h) {
        return read(
            [](const void *p, char *b, uint32_t *l) { return GetContent(as<TIMElemHandle>(p), b, l); },
            h.conversation);
    }) << kStatusReadRefused;
    QTest::newRow("GetConversationPeer of a message") << HandleCall([read](const Handles &h) {
        return read([](const void *p, char *b,
                        uint32_t *l) { return GetConversationPeer(as<TIMConversationHandle>(p), b, l); },
            h.message);
    }) << kStatusReadRefused;
    QTest::newRow("GetGroupMemberID of an element") << HandleCall([read](const Handles &h) {
        return read([](const void *p, char *b,
                        uint32_t *l) { return GetGroupMemberID(as<TIMGroupMemberHandle>(p), b, l); },
            h.text);
    }) << kStatusReadRefused;
    // The callbacks structure itself is not null, though its functions are, so it is the handle
    // that gets the call refused.
    QTest::newRow("GetFileFromFileElem of a message") << HandleCall([](const Handles &h) {
        static const FileDownloadCallbacks download {nullptr, nullptr, nullptr};
        return GetFileFromFileElem(as<TIMElemHandle>(h.message), &download);
    }) << kStatusBadArgument;
    // A destroy function returns nothing, so the 0 only says that the call came back. The real
    // check is the unchanged list of live handles in the test.
    QTest::newRow("DestroyElem of a conversation") << HandleCall([](const Handles &h) {
        DestroyElem(as<TIMElemHandle>(h.conversation));
        return 0;
    }) << 0;
    QTest::newRow("DestroyConversation of a group info") << HandleCall([](const Handles &h) {
        DestroyConversation(as<TIMConversationHandle>(h.info));
        return 0;
    }) << 0;
}

void TestEmulatorCore::callsGivenAHandleOfAnotherKindChangeNothing()
{
    QFETCH(HandleCall, call);
    QFETCH(int, status);
    // The members are initialised from left to right, so the handles are numbered #1 to #4 in the
    // order of the struct.
    const Handles handles {
        CreateConversation(), CreateTIMMessage(), CreateMsgTextElem(), CreateNewGroupInfoHandle()};
    // From here on each object is given content that can be read back later: "room", the text
    // element and "team". A call that damaged one of them would show in the checks after it.
    QCOMPARE(TIMGetConversation(handles.conversation, kCnvGroup, "room"), 0);
    QCOMPARE(SetContent(handles.text, "text"), 0);
    QCOMPARE(AddElem(handles.message, handles.text), 0);
    QCOMPARE(SetNewGroupInfoId(handles.info, "team"), 0);
    const std::vector<std::string> live = timemu::liveHandles();

    // The row's call. It gets live handles of the wrong kind, so a refusal rests on the kind and
    // not on a handle being stale.
    QCOMPARE(call(handles), status);

    // Every handle is alive and holds what it held.
    QCOMPARE(timemu::liveHandles(), live);
    QCOMPARE(GetElemCount(handles.message), 1);
    QCOMPARE(GetElem(handles.message, 0), handles.text);
    QCOMPARE(GetElemType(handles.text), int32_t(kElemText));
    // A refused download must not leave a request behind. This also makes sure that the two
    // requests listed below are those started here.
    QVERIFY(timemu::pendingRequests().empty());
    // The targets of these two requests are taken from the conversation and the group info, so
    // "room" and "team" show that both still hold what was set before the call.
    QCOMPARE(SendMsg(handles.conversation, handles.message, &kCounting), 0);
    QCOMPARE(TIMCreateGroupV2(handles.info, &kCounting), 0);
    QStringList targets;
    for (const timemu::PendingRequest &request : timemu::pendingRequests())
        targets << QString::fromStdString(request.operation + ' ' + request.target);
    QCOMPARE(targets, (QStringList {"SendMsg room", "TIMCreateGroupV2 team"}));
    DestroyConversation(handles.conversation);
    DestroyTIMMessage(handles.message);
    DestroyElem(handles.text);
    DestroyNewGroupInfoHandle(handles.info);
    QVERIFY(timemu::liveHandles().empty());
}

void TestEmulatorCore::memberHandlesLiveOnlyForTheirCallback()
{
    struct Listed {
        QStringList ids;
        std::vector<TIMGroupMemberHandle> handles;
    };
    // The callback is a lambda without captures, since it must convert to a plain function
    // pointer, and so it can reach only static data. Static data outlives the case, hence the
    // clearing before use.
    static Listed s_listed;
    s_listed = {};
    static const MemberListCallbacks callbacks {[](TIMGroupMemberHandle *members, uint32_t count, void *) {
                                                    for (uint32_t i = 0; i < count; ++i) {
                                                        char id[16] = {};
                                                        // One byte less than the zeroed array. The length is
                                                        // also an output: afterwards it holds the size of
                                                        // the identifier, which the conversion to QString
                                                        // uses.
                                                        uint32_t length = sizeof id - 1;
                                                        s_listed.ids
                                                            << (GetGroupMemberID(members[i], id, &length) == 0
                                                                       ? QString::fromLatin1(id, int(length))
                                                                       : QStringLiteral("<refused>"));
                                                        s_listed.handles.push_back(members[i]);
                                                    }
                                                },
        &countError, nullptr};
    // One request for each way to end: completed on this thread, completed on emulator thread 2,
    // and failed. The first two list alice and bob, which makes four entries, and the third adds
    // one error and no member.
    for (int round = 0; round < 3; ++round)
        QCOMPARE(TIMGetGroupMembers("team", &callbacks), 0);
    timemu::Outcome listed = timemu::Outcome::succeeded();
    listed.members = {"alice", "bob"};
    QVERIFY(timemu::completeNext(listed));
    QVERIFY(timemu::completeNext(listed, timemu::emulatorThread(2)));
    // The second listing runs on an emulator thread. Its additions to s_listed may be read here
    // only once that thread is idle.
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");
    QVERIFY(timemu::completeNext(timemu::Outcome::failed(5, std::nullopt)));
    QCOMPARE(s_listed.ids, (QStringList {"alice", "bob", "alice", "bob"}));
    QCOMPARE(g_errors.load(), 1);

    // Released once the callback returned: their reads are refused.
    for (TIMGroupMemberHandle member : s_listed.handles) {
        char id[16] = "untouched";
        uint32_t length = sizeof id;
        // The handles kept from both listings are refused alike, whichever thread their callback
        // ran on.
        QCOMPARE(GetGroupMemberID(member, id, &length), timemu::kStatusReadRefused);
    }
}

void TestEmulatorCore::readsHonourTheInOutLength_data()
{
    QTest::addColumn<bool>("unterminated");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<uint>("capacity");
    QTest::addColumn<QByteArray>("expected"); // the buffer afterwards, '#' untouched
    QTest::addColumn<uint>("lengthBack");

    // The length that comes back counts the content without the added NUL: "abc" in six bytes
    // gives 3, a NUL at index 3 and two bytes left alone.
    QTest::newRow("shorter: NUL added") << false << QByteArray("abc") << 6u << QByteArray("abc\0##", 6) << 3u;
    QTest::newRow("exact: no room for NUL")
        << false << QByteArray("abcdef") << 6u << QByteArray("abcdef") << 6u;
    // The length that comes back is what was copied, 6, and not the 8 bytes the content has, so a
    // reader cannot tell this row from the exact fit.
    QTest::newRow("longer: cut") << false << QByteArray("abcdefgh") << 6u << QByteArray("abcdef") << 6u;
    QTest::newRow("inner NUL copied")
        << false << QByteArray("a\0b", 3) << 6u << QByteArray("a\0b\0##", 6) << 3u;
    // With no room at all even the NUL is left out: the read succeeds, writes nothing and reports
    // 0.
    QTest::newRow("zero capacity") << false << QByteArray("abc") << 0u << QByteArray("######") << 0u;
    // With unterminated reads the byte after the content stays as it was, so a host that relies on
    // a NUL instead of the length reads on into old bytes.
    QTest::newRow("unterminated: no NUL") << true << QByteArray("abc") << 6u << QByteArray("abc###") << 3u;
    QTest::newRow("unterminated, inner NUL copied")
        << true << QByteArray("a\0b", 3) << 6u << QByteArray("a\0b###", 6) << 3u;
    QTest::newRow("unterminated, longer: cut")
        << true << QByteArray("abcdefgh") << 6u << QByteArray("abcdef") << 6u;
}

void TestEmulatorCore::readsHonourTheInOutLength()
{
    QFETCH(bool, unterminated);
    QFETCH(QByteArray, content);
    QFETCH(uint, capacity);
    QFETCH(QByteArray, expected);
    QFETCH(uint, lengthBack);
    timemu::setUnterminatedReads(unterminated);

    TIMMessageHandle received = nullptr;
    static TIMMessageHandle *s_out;
    // Gives the captureless observer a way to the local variable, which shows afterwards that the
    // observer ran at all.
    s_out = &received;
    // Read inside the observer, while the delivered handles are alive.
    static QByteArray s_buffer;
    static uint32_t s_length;
    static uint32_t s_capacity;
    static int s_status;
    s_capacity = capacity;
    static MessageObserver observer {[](TIMMessageHandle *messages, uint32_t, void *) {
                                         // The buffer has six bytes whatever the capacity of the
                                         // row, so a write beyond a smaller capacity would show
                                         // among the marks.
                                         s_buffer = QByteArray(6, '#');
                                         // The length is both input and output: it must hold the
                                         // capacity before the read and is overwritten by it.
                                         s_length = s_capacity;
                                         TIMElemHandle e = GetElem(messages[0], 0);
                                         s_status = GetCustomElemData(e, s_buffer.data(), &s_length);
                                         *s_out = messages[0];
                                     },
        nullptr};
    TIMSetMessageCallBack(&observer);
    // No thread is named, so the observer runs on this one before the call returns. That is why
    // its static results can be read below without waiting.
    timemu::deliverMessages({{std::string("peer"), kCnvC2C, {{kElemCustom, content.toStdString(), {}}}}});

    QVERIFY(received != nullptr);
    QCOMPARE(s_status, 0);
    QCOMPARE(s_buffer, expected);
    QCOMPARE(s_length, lengthBack);
}

void TestEmulatorCore::refusedReadLeavesTheBufferUntouched()
{
    static QByteArray s_peer, s_text, s_wrongType;
    static int s_peerStatus, s_textStatus, s_wrongTypeStatus;
    static MessageObserver observer {[](TIMMessageHandle *messages, uint32_t, void *) {
                                         TIMConversationHandle c = CreateConversation();
                                         GetConversationFromMsg(c, messages[0]);
                                         // Three buffers, one for each refusal: a peer that is
                                         // missing, a text that is missing, and a text element
                                         // asked for custom data.
                                         s_peer = s_text = s_wrongType = QByteArray(4, '#');
                                         uint32_t length = 4;
                                         s_peerStatus = GetConversationPeer(c, s_peer.data(), &length);
                                         // Set again before each read, because the previous read
                                         // may have changed it.
                                         length = 4;
                                         TIMElemHandle e = GetElem(messages[0], 0);
                                         s_textStatus = GetContent(e, s_text.data(), &length);
                                         length = 4;
                                         s_wrongTypeStatus
                                             = GetCustomElemData(e, s_wrongType.data(), &length);
                                         DestroyConversation(c);
                                     },
        nullptr};
    TIMSetMessageCallBack(&observer);
    // The two std::nullopt values stand for a peer and a text that cannot be read. An empty string
    // in their place would be content of length 0 and would be read with success.
    timemu::deliverMessages({{std::nullopt, kCnvC2C, {{kElemText, std::nullopt, {}}}}});

    QCOMPARE(s_peerStatus, timemu::kStatusReadRefused);
    QCOMPARE(s_textStatus, timemu::kStatusReadRefused);
    QCOMPARE(s_wrongTypeStatus, timemu::kStatusReadRefused);
    QCOMPARE(s_peer, QByteArray("####"));
    QCOMPARE(s_text, QByteArray("####"));
    QCOMPARE(s_wrongType, QByteArray("####"));
}

void TestEmulatorCore::requestsWaitUntilCompletedOnce()
{
    QCOMPARE(TIMLogout(&kCounting), 0);
    QCOMPARE(TIMQuitGroup("g", &kCounting), 0);
    const auto pending = timemu::pendingRequests();
    QCOMPARE(pending.size(), std::size_t(2));
    QCOMPARE(pending[0].operation, std::string("TIMLogout"));
    QCOMPARE(pending[1].operation, std::string("TIMQuitGroup"));
    // The emulator is in manual mode after init(), so accepted requests have no outcome until the
    // test gives them one.
    QCOMPARE(g_successes + g_errors, 0);

    // A request is completed by its id, in an order of the test's choosing: here the second one
    // goes first. The next line shows that the same id works only once.
    QVERIFY(timemu::complete(pending[1].id, timemu::Outcome::failed(42, std::nullopt)));
    QVERIFY(!timemu::complete(pending[1].id, timemu::Outcome::succeeded()));
    // The oldest request still pending is TIMLogout, since TIMQuitGroup is done. Its success runs
    // on thread 3, so the counters may be read only after the wait below.
    QVERIFY(timemu::completeNext(timemu::Outcome::succeeded(), timemu::emulatorThread(3)));
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");
    QVERIFY(!timemu::completeNext(timemu::Outcome::succeeded()));

    QCOMPARE(g_successes.load(), 1);
    QCOMPARE(g_errors.load(), 1);
    // Still the code of the failure, as a success does not touch g_lastCode.
    QCOMPARE(g_lastCode.load(), 42);
}

// The request that ran stays in the table, before the others, until a
// lookup drops it: completing it again must not reach past it.
void TestEmulatorCore::completingARequestThatRanLeavesTheOthersPending()
{
    QCOMPARE(TIMLogout(&kCounting), 0);
    QCOMPARE(TIMQuitGroup("second", &kCounting), 0);
    QCOMPARE(TIMQuitGroup("third", &kCounting), 0);
    const auto pending = timemu::pendingRequests();
    QCOMPARE(pending.size(), std::size_t(3));
    QVERIFY(timemu::complete(pending[0].id, timemu::Outcome::succeeded()));
    QCOMPARE(g_successes.load(), 1);

    // A failure, while the first outcome was a success, makes a mistake visible: if it reached
    // "second" instead, g_errors would be 1 and the list below one shorter.
    QVERIFY(!timemu::complete(pending[0].id, timemu::Outcome::failed(42, std::nullopt)));
    QCOMPARE(g_errors.load(), 0);
    const auto left = timemu::pendingRequests();
    QCOMPARE(left.size(), std::size_t(2));
    QCOMPARE(left[0].target, std::string("second"));
    QCOMPARE(left[1].target, std::string("third"));
    QCOMPARE(g_successes.load(), 1);
}

void TestEmulatorCore::pendingRequestsNameTheirTarget()
{
    static const FileDownloadCallbacks download {nullptr, nullptr, nullptr};
    static const MemberListCallbacks members {nullptr, nullptr, nullptr};
    const UserInfo user {"0", "1400", "caf\xc3\xa9"};
    QCOMPARE(TIMLogin(1400, &user, "sig", &kCounting), 0);
    QCOMPARE(TIMLogout(&kCounting), 0);

    TIMConversationHandle conversation = CreateConversation();
    TIMGetConversation(conversation, kCnvGroup, "room 7");
    TIMMessageHandle message = CreateTIMMessage();
    QCOMPARE(SendMsg(conversation, message, &kCounting), 0);
    // Never bound by TIMGetConversation. The send is accepted all the same, and the request has an
    // empty target. Both sends use the same message.
    TIMConversationHandle unbound = CreateConversation();
    QCOMPARE(SendMsg(unbound, message, &kCounting), 0);

    TIMNewGroupInfoHandle info = CreateNewGroupInfoHandle();
    SetNewGroupInfoId(info, "new group");
    QCOMPARE(TIMCreateGroupV2(info, &kCounting), 0);
    QCOMPARE(TIMApplyJoinGroup("g1", "hello", &kCounting), 0);
    QCOMPARE(TIMQuitGroup("g2", &kCounting), 0);
    QCOMPARE(TIMGetGroupMembers("g3", &members), 0);
    // A null group is accepted at the call and listed with an empty target, unlike null callbacks,
    // which are refused at once.
    QCOMPARE(TIMApplyJoinGroup(nullptr, "hello", &kCounting), 0);

    TIMElemHandle file = CreateFileElemHandle();
    SetFileElemFileName(file, "a.txt", 5);
    QCOMPARE(GetFileFromFileElem(file, &download), 0);

    QStringList seen;
    // Operation and target are joined by one space, so an empty target shows as a trailing space,
    // as in "TIMLogout ".
    for (const timemu::PendingRequest &request : timemu::pendingRequests())
        seen << QString::fromStdString(request.operation + ' ' + request.target);
    const QStringList expected {
        QString::fromUtf8("TIMLogin caf\xc3\xa9"),
        "TIMLogout ",
        "SendMsg room 7",
        "SendMsg ", // a conversation bound to nobody
        "TIMCreateGroupV2 new group",
        "TIMApplyJoinGroup g1",
        "TIMQuitGroup g2",
        "TIMGetGroupMembers g3",
        "TIMApplyJoinGroup ", // a null group
        "GetFileFromFileElem a.txt",
    };
    QCOMPARE(seen, expected);
}

void TestEmulatorCore::refusedCallKeepsNoRequest()
{
    // The status given here, 9, is what the refused call returns. The callbacks are not involved,
    // and no request is kept.
    QVERIFY(timemu::refuseNextCall("TIMLogout", 9));
    QCOMPARE(TIMLogout(&kCounting), 9);
    QVERIFY(timemu::pendingRequests().empty());
    QCOMPARE(TIMLogout(&kCounting), 0); // only the next call
    // Null callbacks are refused by the call itself with a status of its own, and the count on the
    // next line shows that this adds no request either.
    QCOMPARE(TIMLogout(nullptr), timemu::kStatusBadArgument);
    QCOMPARE(timemu::pendingRequests().size(), std::size_t(1));
    // "Refused" with the accepted status would leave a request without end.
    QVERIFY(!timemu::refuseNextCall("TIMLogout", 0));
    QCOMPARE(TIMLogout(&kCounting), 0);
    QCOMPARE(timemu::pendingRequests().size(), std::size_t(2));
}

void TestEmulatorCore::eachRequestTakesTheRefusalOfItsOperation_data()
{
    static const MemberListCallbacks members {nullptr, nullptr, nullptr};
    static const FileDownloadCallbacks download {nullptr, nullptr, nullptr};
    QTest::addColumn<QString>("operation");
    QTest::addColumn<Call>("call");
    // Calls with what the SDK would refuse anyway: the refusal comes first.
    QTest::newRow("TIMLogin") << "TIMLogin"
                              << Call([] { return TIMLogin(0, nullptr, nullptr, nullptr) == 9; });
    QTest::newRow("TIMLogout") << "TIMLogout" << Call([] { return TIMLogout(nullptr) == 9; });
    QTest::newRow("SendMsg") << "SendMsg" << Call([] { return SendMsg(nullptr, nullptr, nullptr) == 9; });
    QTest::newRow("TIMCreateGroupV2")
        << "TIMCreateGroupV2" << Call([] { return TIMCreateGroupV2(nullptr, nullptr) == 9; });
    QTest::newRow("TIMApplyJoinGroup")
        << "TIMApplyJoinGroup" << Call([] { return TIMApplyJoinGroup("g", "r", nullptr) == 9; });
    QTest::newRow("TIMQuitGroup") << "TIMQuitGroup" << Call([] { return TIMQuitGroup("g", nullptr) == 9; });
    QTest::newRow("TIMGetGroupMembers")
        << "TIMGetGroupMembers" << Call([] { return TIMGetGroupMembers("g", &members) == 9; });
    QTest::newRow("GetFileFromFileElem, element not live")
        << "GetFileFromFileElem" << Call([] { return GetFileFromFileElem(nullptr, &download) == 9; });
}

void TestEmulatorCore::eachRequestTakesTheRefusalOfItsOperation()
{
    QFETCH(QString, operation);
    QFETCH(Call, call);
    // Every other operation refused first: none of them may take this call.
    for (const char *other : {"TIMLogin", "TIMLogout", "SendMsg", "TIMCreateGroupV2", "TIMApplyJoinGroup",
             "TIMQuitGroup", "TIMGetGroupMembers", "GetFileFromFileElem"}) {
        // The others are set to refuse with 8 and the operation under test with 9. A call that
        // took a refusal meant for another would return 8, and the row's comparison with 9 would
        // be false.
        if (operation != QLatin1String(other))
            QVERIFY(timemu::refuseNextCall(other, 8));
    }
    QVERIFY(timemu::refuseNextCall(operation.toStdString(), 9));
    QVERIFY2(call(), "the call did not return the status of its own operation's refusal");
    QVERIFY(timemu::pendingRequests().empty());
}

void TestEmulatorCore::automaticModeSucceedsOnAnEmulatorThread()
{
    // A default thread id belongs to no thread. A value that differs from it proves that the
    // callback ran, and one that differs from this thread's id proves that it ran elsewhere.
    static std::atomic<std::thread::id> s_thread;
    static const CompletionCallbacks record {
        [](void *) { s_thread = std::this_thread::get_id(); }, nullptr, nullptr};
    timemu::setRequestMode(timemu::RequestMode::Automatic);
    timemu::setAutomaticDelay(std::chrono::milliseconds(5));
    TIMLogout(&record);
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");
    QVERIFY(timemu::pendingRequests().empty());
    QVERIFY(s_thread.load() != std::thread::id());
    QVERIFY(s_thread.load() != std::this_thread::get_id());
}

void TestEmulatorCore::uninitWhileAnAnswerWaitsForItsTime()
{
    timemu::setRequestMode(timemu::RequestMode::Automatic);
    // An hour cannot pass within the test, so the automatic answer never falls due and the one
    // outcome must come from TIMUninit.
    timemu::setAutomaticDelay(std::chrono::hours(1));
    QCOMPARE(TIMLogout(&kCounting), 0);
    // Let emulator thread 0 start waiting for the answer's time; stopping it
    // then drops the queued answer under the wait (checked by the
    // sanitizer and memcheck stages).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    TIMUninit();
    // The queued success must vanish with the shutdown: exactly one error, and no success before
    // or after it.
    QCOMPARE(g_successes.load(), 0);
    QCOMPARE(g_errors.load(), 1);
    QCOMPARE(g_lastCode.load(), timemu::kCodeShutDown);
}

void TestEmulatorCore::uninitFailsEveryPendingRequest()
{
    TIMLogout(&kCounting);
    TIMApplyJoinGroup("g", "hello", &kCounting);
    TIMUninit();
    // The counters are read without a wait: both failures have been handed out by the time
    // TIMUninit returns.
    QCOMPARE(g_errors.load(), 2);
    QCOMPARE(g_lastCode.load(), timemu::kCodeShutDown);
    QCOMPARE(lastDescription(), timemu::codeDescription(timemu::kCodeShutDown));
    QVERIFY(timemu::pendingRequests().empty());
}

void TestEmulatorCore::resetFailsPendingAndNumbersHandlesAgain()
{
    TIMLogout(&kCounting);
    // Left alive on purpose: the reset has to forget it, and the next conversation must be #1
    // again and not #2.
    CreateConversation();
    // The refusal is not used up before the reset. The TIMLogout further down must return 0 and
    // not 3, which shows that the reset dropped it.
    timemu::refuseNextCall("TIMLogout", 3);
    timemu::reset();
    QCOMPARE(g_errors.load(), 1);
    QCOMPARE(g_lastCode.load(), timemu::kCodeReset);
    QCOMPARE(lastDescription(), timemu::codeDescription(timemu::kCodeReset));
    QVERIFY(timemu::liveHandles().empty());
    QVERIFY(timemu::journal().empty());
    QCOMPARE(TIMLogout(&kCounting), 0);
    TIMConversationHandle c = CreateConversation();
    QCOMPARE(timemu::liveHandles(), std::vector<std::string> {"#1 conversation"});
    DestroyConversation(c);
}

void TestEmulatorCore::outcomesOnManyThreadsAtOnceRunOnceEach()
{
    constexpr int kThreads = 8;
    constexpr int kRequests = 4000;
    for (int i = 0; i < kRequests; ++i)
        TIMLogout(&kCounting);
    int next = 0;
    // The remainder deals the requests out in turn, so each of the threads 0 to 7 gets 500 of the
    // 4000 and they run outcomes side by side.
    for (const timemu::PendingRequest &request : timemu::pendingRequests())
        QVERIFY(timemu::complete(
            request.id, timemu::Outcome::succeeded(), timemu::emulatorThread(next++ % kThreads)));
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");
    // An exact count catches both mistakes: an outcome run twice makes it too high, a lost one too
    // low.
    QCOMPARE(g_successes.load(), kRequests);
    QVERIFY(timemu::pendingRequests().empty());
    QVERIFY(!timemu::completeNext(timemu::Outcome::succeeded()));
    // Requests started after many completed are kept as before.
    QCOMPARE(TIMLogout(&kCounting), 0);
    QCOMPARE(timemu::pendingRequests().size(), std::size_t(1));
}

void TestEmulatorCore::twoCompletionsOfOneRequestGiveOneOutcome()
{
    // Which completion comes first can differ from round to round, so the case is repeated to meet
    // more than one order.
    for (int round = 0; round < 200; ++round) {
        TIMLogout(&kCounting);
        const uint64_t id = timemu::pendingRequests().at(0).id;
        // The results of the two calls are not checked. What counts is the number of outcomes, and
        // the two name different threads so that they could run at the same moment.
        timemu::complete(id, timemu::Outcome::succeeded(), timemu::emulatorThread(1));
        timemu::complete(id, timemu::Outcome::failed(7, std::nullopt), timemu::emulatorThread(2));
        QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");
        // Either outcome may win, so the sum is compared: it must be 1 after round 0 and grow by
        // one a round. One that came twice would show here at once.
        QCOMPARE(g_successes + g_errors, round + 1);
    }
    QVERIFY(timemu::pendingRequests().empty());
}

namespace {

// Holds the outcome that runs on it until released, with bounded waits.
struct Gate {
    // Guards entered and released. The condition variable announces a change of either, so those
    // who wait check their own flag when woken.
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;
    bool released = false;

    // The callbacks take a plain function and a pointer for user data, so the gate passes itself
    // as that pointer.
    static void pass(void *self) { static_cast<Gate *>(self)->holdHere(); }
    void holdHere()
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++entered;
        changed.notify_all();
        // Waiting gives up the mutex, which lets the test thread call release() meanwhile. After
        // kHoldBound the outcome goes on unreleased, so a failed case cannot block an emulator
        // thread for good.
        changed.wait_for(lock, kHoldBound, [this] { return released; });
    }
    // Returns false if nothing arrived within kHoldBound. Because the predicate looks at the
    // count, an outcome that entered before this call is seen as well.
    bool waitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kHoldBound, [this] { return entered > 0; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    // To be called before a request is given the gate: the gate outlives the cases, and a release
    // left from the last one would let the next outcome straight through.
    void reset()
    {
        std::lock_guard<std::mutex> lock(mutex);
        entered = 0;
        released = false;
    }
    int timesEntered()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return entered;
    }
};

// Static, so that a case that fails early leaves no outcome on a gate that is gone.
Gate g_gate;

} // namespace

void TestEmulatorCore::waitIdleWaitsForABusyWorker()
{
    Gate &gate = g_gate;
    gate.reset();
    static const CompletionCallbacks held {&Gate::pass, nullptr, &gate};
    QCOMPARE(TIMLogout(&held), 0);
    QVERIFY(timemu::completeNext(timemu::Outcome::succeeded(), timemu::emulatorThread(1)));
    // Without this wait the outcome might still be queued, and the case would not test a worker
    // that is busy running one.
    QVERIFY2(gate.waitEntered(), "the outcome never ran on emulator thread 1");

    // A std::thread can be joined but not with a time limit. The future gives the wait that limit
    // and carries the result.
    std::promise<bool> waited;
    std::future<bool> idle = waited.get_future();
    std::thread waiter([&waited] { waited.set_value(timemu::waitIdle()); });
    // The gate is still closed here, so waitIdle() has no right to return. 200 ms is the time it
    // gets to do so wrongly.
    const bool returnedWhileBusy = idle.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready;
    gate.release();
    const bool returnedOnceDone = idle.wait_for(kHoldBound) == std::future_status::ready;
    if (!returnedOnceDone)
        timemu::reset(); // lets the waiter go before it is joined
    // The checks come after the join on purpose. A failing QVERIFY leaves the function, and
    // destroying a thread that is still joinable ends the whole program.
    waiter.join();
    QVERIFY2(!returnedWhileBusy, "waitIdle() returned while emulator thread 1 still ran an outcome");
    QVERIFY2(returnedOnceDone, "waitIdle() never returned after the outcome had run");
    QVERIFY(idle.get());
    QCOMPARE(gate.timesEntered(), 1);
}

void TestEmulatorCore::aRequestBeingCompletedCannotBeCompletedAgain()
{
    Gate &gate = g_gate;
    gate.reset();
    static const CompletionCallbacks held {&Gate::pass, &countError, &gate};
    QCOMPARE(TIMLogout(&held), 0);
    const uint64_t id = timemu::pendingRequests().at(0).id;
    QVERIFY(timemu::complete(id, timemu::Outcome::succeeded(), timemu::emulatorThread(1)));
    QVERIFY2(gate.waitEntered(), "the outcome never ran on emulator thread 1");

    // Claimed and running: no longer pending, and no second outcome.
    const bool listed = !timemu::pendingRequests().empty();
    // The results are only collected while the gate is closed and are checked after it has opened,
    // so that a failing check does not leave the emulator thread held until its time runs out.
    const bool again = timemu::complete(id, timemu::Outcome::failed(7, std::nullopt));
    const bool next = timemu::completeNext(timemu::Outcome::failed(8, std::nullopt));
    // completeAll() returns how many requests it completed. The running one is claimed already, so
    // there must be none.
    const std::size_t all = timemu::completeAll(timemu::Outcome::failed(9, std::nullopt));
    gate.release();
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");
    QVERIFY2(!listed, "a request whose outcome runs is still listed as pending");
    QVERIFY(!again);
    QVERIFY(!next);
    QCOMPARE(all, std::size_t(0));
    QCOMPARE(gate.timesEntered(), 1);
    QCOMPARE(g_errors.load(), 0);
}

namespace {

// Records, in order, what ran on the emulator thread; the first notice holds
// the thread until released.
std::mutex s_orderMutex;
// Signals a new entry in s_order as well as a change of s_holding or s_released. The three are
// guarded by s_orderMutex.
std::condition_variable s_orderChanged;
QStringList s_order;
// Set by the first notice and left set, so that later notices add their entry and pass without
// waiting.
bool s_holding = false;
bool s_released = false;

void noteOrder(const QString &what)
{
    std::lock_guard<std::mutex> lock(s_orderMutex);
    s_order.append(what);
    s_orderChanged.notify_all();
}

void holdOnFirstNotice(void *)
{
    std::unique_lock<std::mutex> lock(s_orderMutex);
    // Added before the hold, so the first entry marks the moment the notice began and what is
    // queued during the hold comes after it.
    s_order.append(QStringLiteral("notice"));
    if (!s_holding) {
        s_holding = true;
        s_orderChanged.notify_all();
        s_orderChanged.wait_for(lock, kHoldBound, [] { return s_released; });
    }
}

} // namespace

void TestEmulatorCore::anEmulatorThreadRunsItsTasksByDueTime()
{
    static KickOfflineObserver observer {&holdOnFirstNotice, nullptr};
    static const CompletionCallbacks record {
        [](void *) { noteOrder(QStringLiteral("request")); }, nullptr, nullptr};
    TIMSetKickOfflineCallBack(&observer);
    timemu::deliverKickOffline(timemu::emulatorThread(0));
    {
        std::unique_lock<std::mutex> lock(s_orderMutex);
        // The thread must be held before more is queued. Otherwise it could run the tasks one by
        // one as they came, and their order would show nothing about due times.
        QVERIFY2(s_orderChanged.wait_for(lock, kHoldBound, [] { return s_holding; }),
            "the first notice never ran on emulator thread 0");
    }
    // Queued while the thread is held: a request due after 1 ms, then, once
    // that time has passed, a notice due at once. The request is due first.
    timemu::setRequestMode(timemu::RequestMode::Automatic);
    timemu::setAutomaticDelay(std::chrono::milliseconds(1));
    TIMLogout(&record);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Due at least 19 ms later than the request, though without a delay of its own. A thread that
    // put undelayed tasks before timed ones would run both notices ahead of the request.
    timemu::deliverKickOffline(timemu::emulatorThread(0));
    timemu::deliverKickOffline(timemu::emulatorThread(0));
    {
        std::lock_guard<std::mutex> lock(s_orderMutex);
        s_released = true;
    }
    s_orderChanged.notify_all();
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");
    QCOMPARE(s_order, QStringList({"notice", "request", "notice", "notice"}));
}

void TestEmulatorCore::controlCallsRejectWhatTheyCannotHonour_data()
{
    using namespace std::chrono_literals;
    using timemu::emulatorThread;
    const auto ok = timemu::Outcome::succeeded();
    // One millisecond above the limit, the smallest step that must be refused.
    const auto tooLong = timemu::kMaxDelay + 1ms;
    QTest::addColumn<Call>("call");

    QTest::newRow("refusal of an unknown operation")
        << Call([] { return timemu::refuseNextCall("NoSuchOp", 5); });
    QTest::newRow("refusal of a call that is no request")
        << Call([] { return timemu::refuseNextCall("TIMInit", 5); });
    QTest::newRow("completion on thread -7")
        << Call([ok] { return timemu::completeNext(ok, emulatorThread(-7)); });
    // Thread numbers start at 0, so the number of threads is itself the first number past the end.
    QTest::newRow("completion on thread 64")
        << Call([ok] { return timemu::completeNext(ok, emulatorThread(timemu::kEmulatorThreads)); });
    // completeAll() gives a count and not a bool. The comparison turns it into the same "something
    // was done" that the other rows return.
    QTest::newRow("completion of all on thread -1")
        << Call([ok] { return timemu::completeAll(ok, emulatorThread(-1)) != 0; });
    QTest::newRow("notice on thread 64")
        << Call([] { return timemu::deliverKickOffline(emulatorThread(timemu::kEmulatorThreads)); });
    QTest::newRow("messages on thread -1")
        << Call([] { return timemu::deliverMessages({{}}, emulatorThread(-1)); });
    QTest::newRow("connection change on thread 99")
        << Call([] { return timemu::deliverConnectionChange(true, emulatorThread(99)); });
    QTest::newRow("group event on thread -2") << Call([] {
        return timemu::deliverGroupEvent(
            timemu::GroupEvent::GroupAdded, std::string("g"), {}, emulatorThread(-2));
    });
    QTest::newRow("negative service delay") << Call([] { return timemu::setServiceDelay(-1ms); });
    QTest::newRow("service delay beyond the maximum")
        << Call([tooLong] { return timemu::setServiceDelay(tooLong); });
    QTest::newRow("negative automatic delay") << Call([] { return timemu::setAutomaticDelay(-1ms); });
    QTest::newRow("automatic delay beyond the maximum")
        << Call([tooLong] { return timemu::setAutomaticDelay(tooLong); });
    QTest::newRow("negative latency") << Call([] { return timemu::setLatency("TIMLogout", -1ms); });
    QTest::newRow("latency beyond the maximum")
        << Call([tooLong] { return timemu::setLatency("TIMLogout", tooLong); });
    QTest::newRow("fault share too small to count") << Call([] {
        return timemu::setFault({"TIMLogout", 1e-7, 5, std::nullopt});
    });
    QTest::newRow("advancing the real clock") << Call([] { return timemu::advanceClock(1ms); });
    QTest::newRow("advancing the manual clock backwards") << Call([] {
        // The mode is switched first so that the negative amount is what gets refused, and not the
        // real clock, which the row before covers.
        timemu::setClockMode(timemu::ClockMode::Manual);
        return timemu::advanceClock(-1ms);
    });
    QTest::newRow("advancing the manual clock beyond the maximum") << Call([tooLong] {
        timemu::setClockMode(timemu::ClockMode::Manual);
        return timemu::advanceClock(tooLong);
    });
}

void TestEmulatorCore::controlCallsRejectWhatTheyCannotHonour()
{
    QFETCH(Call, call);

    static std::atomic<int> s_notices {0};
    s_notices = 0;
    static KickOfflineObserver observer {[](void *) { ++s_notices; }, nullptr};
    TIMSetKickOfflineCallBack(&observer);
    // One request waits, so a row whose completion was wrongly accepted would have something to
    // complete and would be noticed in the counts below.
    QCOMPARE(TIMLogout(&kCounting), 0);

    QVERIFY(!call());
    // Nothing changed: the request waits, nothing ran, nothing is refused.
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");
    QCOMPARE(timemu::pendingRequests().size(), std::size_t(1));
    QCOMPARE(g_successes + g_errors + s_notices, 0);
    // A refusal that had been recorded in spite of the false result would show here as a status
    // other than 0, or as one request too few.
    QCOMPARE(TIMLogout(&kCounting), 0);
    QCOMPARE(timemu::pendingRequests().size(), std::size_t(2));
}

void TestEmulatorCore::waitingOnAnEmulatorThreadReturnsAtOnce()
{
    // As a directly connected slot would, on the thread it would wait for.
    static std::atomic<int> s_waited {-1};
    // Three states in an int: -1 means that the observer never got this far, 0 that the call
    // returned false, 1 that it returned true.
    static std::atomic<int> s_advanced {-1};
    static KickOfflineObserver observer {[](void *) {
                                             s_waited = timemu::waitIdle();
                                             s_advanced = timemu::advanceClock(std::chrono::milliseconds(1));
                                         },
        nullptr};
    TIMSetKickOfflineCallBack(&observer);
    // On the real clock advanceClock() is refused anyway. With the manual one the refusal seen
    // here comes from the thread it is called on.
    timemu::setClockMode(timemu::ClockMode::Manual);
    QVERIFY(timemu::deliverKickOffline(timemu::emulatorThread(2)));
    // This wait runs on the test thread, where waiting is allowed, and so it returns true once the
    // notice has run. Without it the two values might still be -1.
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");
    QCOMPARE(s_waited.load(), 0);
    QCOMPARE(s_advanced.load(), 0);
}

void TestEmulatorCore::automaticModeAndAManualCompletionGiveOneOutcome_data()
{
    QTest::addColumn<bool>("completedFirst");
    QTest::addColumn<bool>("onEmulatorThread");
    QTest::newRow("completed on the caller's thread, then answered") << true << false;
    QTest::newRow("completed on an emulator thread, then answered") << true << true;
    QTest::newRow("answered, then completed") << false << false;
}

void TestEmulatorCore::automaticModeAndAManualCompletionGiveOneOutcome()
{
    QFETCH(bool, completedFirst);
    QFETCH(bool, onEmulatorThread);

    const auto delay = std::chrono::milliseconds(5);
    // With the manual clock the automatic answer falls due when the test advances the time and not
    // before, so the request is sure to be pending when its id is read below.
    timemu::setClockMode(timemu::ClockMode::Manual);
    timemu::setRequestMode(timemu::RequestMode::Automatic);
    QVERIFY(timemu::setAutomaticDelay(delay));
    QCOMPARE(TIMLogout(&kCounting), 0);
    const uint64_t id = timemu::pendingRequests().at(0).id;
    const timemu::Thread thread = onEmulatorThread ? timemu::emulatorThread(1) : timemu::callerThread();
    const auto failure = timemu::Outcome::failed(7, std::nullopt);

    if (completedFirst) {
        QVERIFY(timemu::complete(id, failure, thread));
        QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");
        // The queued answer falls due for a request that already has its outcome. It must do
        // nothing, so the counts below stay at one error with code 7 and no success.
        QVERIFY(timemu::advanceClock(delay)); // the automatic answer falls due
        QCOMPARE(g_errors.load(), 1);
        QCOMPARE(g_lastCode.load(), 7);
        QCOMPARE(g_successes.load(), 0);
    } else {
        QVERIFY(timemu::advanceClock(delay));
        // Checked before the wait for idle threads: once advanceClock() has returned, the answer
        // has the request and a completion by hand comes too late.
        QVERIFY(!timemu::complete(id, failure, thread));
        QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");
        QCOMPARE(g_successes.load(), 1);
        QCOMPARE(g_errors.load(), 0);
    }
    QVERIFY(timemu::pendingRequests().empty());
}

namespace {

// Holds an emulator thread until released, then shuts the emulator down from
// it, as a slot that calls uninitIM does.
struct HoldThenShutDown {
    // Guards the flags shared by the test thread and the held emulator thread. The test sets them
    // before the notice is delivered.
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool released = false;
    // Picks the way to shut down, and with it the code that the pending request must get.
    bool viaReset = false;
};
HoldThenShutDown s_hold;

void holdThenShutDown(void *)
{
    {
        std::unique_lock<std::mutex> lock(s_hold.mutex);
        s_hold.holding = true;
        s_hold.changed.notify_all();
        s_hold.changed.wait_for(lock, kHoldBound, [] { return s_hold.released; });
    }
    // Outside the block, so the mutex is free while the shutdown runs. Reading viaReset without it
    // is fine because the test writes it before it delivers the notice.
    if (s_hold.viaReset)
        timemu::reset();
    else
        TIMUninit();
}

} // namespace

void TestEmulatorCore::aDroppedCompletionLeavesTheRequestToTheShutdown_data()
{
    QTest::addColumn<bool>("viaReset");
    QTest::addColumn<int>("code");
    QTest::newRow("TIMUninit") << false << int(timemu::kCodeShutDown);
    QTest::newRow("reset()") << true << int(timemu::kCodeReset);
}

void TestEmulatorCore::aDroppedCompletionLeavesTheRequestToTheShutdown()
{
    QFETCH(bool, viaReset);
    QFETCH(int, code);

    {
        // s_hold serves both rows, so a release left over from the first would let the second go
        // through without being held.
        std::lock_guard<std::mutex> lock(s_hold.mutex);
        s_hold.holding = false;
        s_hold.released = false;
        s_hold.viaReset = viaReset;
    }
    static KickOfflineObserver observer {&holdThenShutDown, nullptr};
    TIMSetKickOfflineCallBack(&observer);
    QCOMPARE(TIMLogout(&kCounting), 0);
    QVERIFY(timemu::deliverKickOffline(timemu::emulatorThread(1)));
    {
        std::unique_lock<std::mutex> lock(s_hold.mutex);
        // Makes sure that the observer already occupies thread 1, so the completion queued next
        // cannot run before the shutdown.
        QVERIFY2(s_hold.changed.wait_for(lock, kHoldBound, [] { return s_hold.holding; }),
            "the notice never ran on emulator thread 1");
    }
    // Queued behind the held task, which then drops it by shutting down.
    QVERIFY(timemu::completeNext(timemu::Outcome::succeeded(), timemu::emulatorThread(1)));
    {
        std::lock_guard<std::mutex> lock(s_hold.mutex);
        s_hold.released = true;
    }
    s_hold.changed.notify_all();

    // The outcome comes from the shutdown on emulator thread 1, at a time this thread does not
    // know, so the sum is polled for up to 30 seconds.
    QTRY_VERIFY2_WITH_TIMEOUT(g_successes + g_errors == 1, "the request's one outcome never came", 30000);
    QVERIFY2(fixture::waitIdle(), "the emulator threads never became idle");
    // The completion was accepted, yet its success was dropped while queued. The request must then
    // fail with the code of the shutdown instead of being left without an outcome.
    QCOMPARE(g_successes.load(), 0);
    QCOMPARE(g_errors.load(), 1);
    QCOMPARE(g_lastCode.load(), code);
    QVERIFY(timemu::pendingRequests().empty());
}

void TestEmulatorCore::anUnopenableJournalFileIsNamedOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The directory "missing" does not exist, so the file can be neither opened nor created, and
    // the error is the one named in the text below.
    const QString journal = dir.filePath("missing/journal.txt");
    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUORVEL_EMULATOR_JOURNAL", journal);
    host.setProcessEnvironment(environment);
    // A process of its own lets the test set the variable before the emulator starts and capture
    // standard error alone. The host initialises twice with a reset between, which gives the
    // message a chance to repeat.
    host.start(QStringLiteral(JOURNAL_HOST), QStringList());
    QVERIFY(host.waitForFinished(60000));
    // A journal that cannot be opened is reported but must not make the host fail.
    QCOMPARE(host.exitCode(), 0);
    // The path is encoded as file names are on this system, since the output is compared byte by
    // byte.
    const QByteArray expected = "libtim emulator: cannot open the journal file \""
        + QFile::encodeName(journal) + "\" (QUORVEL_EMULATOR_JOURNAL): No such file or directory\n";
    // The complete output is compared, so a second copy of the message would fail the case.
    QCOMPARE(host.readAllStandardError(), expected);
}

void TestEmulatorCore::codesHaveTheirDescriptions_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("description");

    // The constants are converted to int because the type of a value must match that of its
    // column.
    QTest::newRow("shut down") << int(timemu::kCodeShutDown) << "SDK shut down";
    QTest::newRow("reset") << int(timemu::kCodeReset) << "emulator reset";
    QTest::newRow("not logged in") << int(timemu::kCodeNotLoggedIn) << "not logged in";
    QTest::newRow("bad credentials") << int(timemu::kCodeBadCredentials)
                                     << "identifier and signature must not be empty";
    QTest::newRow("empty identifier") << int(timemu::kCodeEmptyIdentifier) << "empty identifier";
    QTest::newRow("invalid request") << int(timemu::kCodeInvalidRequest) << "invalid request";
    QTest::newRow("empty message") << int(timemu::kCodeEmptyMessage) << "message has no elements";
    QTest::newRow("file unreadable") << int(timemu::kCodeFileUnreadable) << "cannot read file";
    QTest::newRow("no such group") << int(timemu::kCodeNoSuchGroup) << "no such group";
    QTest::newRow("group exists") << int(timemu::kCodeGroupExists) << "group already exists";
    QTest::newRow("already a member") << int(timemu::kCodeAlreadyMember) << "already a member";
    QTest::newRow("not a member") << int(timemu::kCodeNotMember) << "not a member";
    QTest::newRow("file changed") << int(timemu::kCodeFileChanged) << "file changed after it was sent";
    QTest::newRow("file too long") << int(timemu::kCodeFileTooLong) << "file too long to download";
    QTest::newRow("bad signature") << int(timemu::kCodeBadSignature) << "bad signature";
    QTest::newRow("signature expired") << int(timemu::kCodeSignatureExpired) << "signature expired";
    // Codes of others, the vendor's included, have none.
    QTest::newRow("success") << 0 << "";
    // A code without a description gives an empty text, not an error or a placeholder. The rows
    // around this one check the same for zero, a negative code and 70000.
    QTest::newRow("vendor code") << 6014 << "";
    QTest::newRow("negative") << -1 << "";
    QTest::newRow("just below the range") << 70000 << "";
}

void TestEmulatorCore::codesHaveTheirDescriptions()
{
    QFETCH(int, code);
    QFETCH(QString, description);

    QCOMPARE(QString::fromStdString(timemu::codeDescription(code)), description);
}

QTEST_GUILESS_MAIN(TestEmulatorCore)
#include "tst_emulator_core.moc"
