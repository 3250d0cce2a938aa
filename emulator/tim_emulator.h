// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Control interface of the libtim emulator.
//
// The emulator is a stand-in for the vendor's libtim: it implements every
// operation of <tim.h> in process and records each call in a journal. By
// default it answers requests as an embedded messaging service would; a test
// can instead keep requests pending until it completes them, and deliver
// messages and notices to the registered observers on a thread of its
// choice. See README.md beside this header.
#pragma once

#include <tim.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#if defined(_WIN32)
#    define TIM_EMULATOR_API TIM_API
#else
#    define TIM_EMULATOR_API __attribute__((visibility("default")))
#endif

/// The emulator's control interface, for a host's own tests.
///
/// In manual mode a test decides each request's outcome itself:
/// \code
/// timemu::reset();
/// timemu::setRequestMode(timemu::RequestMode::Manual);
/// Quorvel::getInstance()->initIM();
/// Quorvel::getInstance()->login(1400000000, "alice", 1, "expired");
/// timemu::completeNext(timemu::Outcome::failed(6206, "signature expired"));
/// // sigResult() has been emitted: {"Success": false, "RequstType": "Login", "ErrorCode": 6206}
/// \endcode
namespace timemu {

/// \name Error codes of the emulator's own
///@{
constexpr int32_t kCodeShutDown = 70001; ///< pending when TIMUninit ran
constexpr int32_t kCodeReset = 70002; ///< pending when reset() ran
///@}
/// \name Codes of the service's own rules (RequestMode::Service)
///@{
constexpr int32_t kCodeNotLoggedIn = 70003; ///< a request other than a log-in, without a session
constexpr int32_t kCodeBadCredentials = 70004; ///< empty identifier or signature at log-in
constexpr int32_t kCodeEmptyIdentifier = 70005; ///< empty peer, or new group without identifier
constexpr int32_t kCodeInvalidRequest = 70006; ///< dead handle, unbound conversation, not a file
constexpr int32_t kCodeEmptyMessage = 70007; ///< a message without elements
constexpr int32_t kCodeFileUnreadable = 70008; ///< a sent file: no regular file, not opened, or not read
constexpr int32_t kCodeNoSuchGroup = 70009; ///< a group request for a group that does not exist
constexpr int32_t kCodeGroupExists = 70010; ///< a new group with an identifier in use
constexpr int32_t kCodeAlreadyMember = 70011; ///< joining a group of which the user is a member
constexpr int32_t kCodeNotMember = 70012; ///< leaving or messaging a group of which the user is no member
constexpr int32_t kCodeFileChanged = 70013; ///< a sent file changed or shrank before its download
constexpr int32_t kCodeFileTooLong = 70014; ///< a sent file longer than a download's length can say
///@}
/// \name Codes of the shared service (setService)
///@{
constexpr int32_t kCodeServiceUnavailable = 70015; ///< its Redis is unreachable
constexpr int32_t kCodeFileTooLarge = 70016; ///< over the size limit for stored files
constexpr int32_t kCodeFileExpired = 70017; ///< a stored file expired before its download
///@}
/// \name Codes of signed log-ins: with QUORVEL_EMULATOR_SECRET set, a log-in needs a signature made with it
///@{
constexpr int32_t kCodeBadSignature = 70018; ///< not made with the secret for this identifier
constexpr int32_t kCodeSignatureExpired = 70019; ///< a signature past its expiry
///@}

/// The short English description that the emulator reports with one of its
/// codes ("not logged in" for kCodeNotLoggedIn); empty for any other code.
TIM_EMULATOR_API std::string codeDescription(int32_t code);

/// Status that a refused read returns; the buffer is left untouched.
constexpr int kStatusReadRefused = -1;
/// Status of a call made with a handle that the emulator does not know, or
/// with a null record or pointer where one is needed.
constexpr int kStatusBadArgument = -2;

// ----- Journal -------------------------------------------------------------

/// Every SDK call since the last reset() or clearJournal(), one line each.
TIM_EMULATOR_API std::vector<std::string> journal();
/// Empties the journal kept in memory.
TIM_EMULATOR_API void clearJournal();
/// Keeping the journal in memory costs memory per call; benchmarks turn it
/// off. The journal file (QUORVEL_EMULATOR_JOURNAL) is written either way;
/// with neither, no line is formatted.
TIM_EMULATOR_API void setJournalEnabled(bool enabled);

// ----- Handles -------------------------------------------------------------

/// Handles that the host created and has not destroyed yet, as "#N kind".
TIM_EMULATOR_API std::vector<std::string> liveHandles();

// ----- Registered observers ------------------------------------------------

/// The observers that the host registered with the SDK, null where none is.
///@{
TIM_EMULATOR_API const MessageObserver *messageObserver();
TIM_EMULATOR_API const ConnectionObserver *connectionObserver();
TIM_EMULATOR_API const KickOfflineObserver *kickOfflineObserver();
TIM_EMULATOR_API const GroupObserver *groupObserver();
///@}

// ----- Threads -------------------------------------------------------------

/// Where a completion or a delivery runs: on the calling thread, at once, or
/// queued on one of the emulator's own threads, numbered from 0 to
/// kEmulatorThreads - 1. A call given another index returns false (or 0) and
/// does nothing.
constexpr int kEmulatorThreads = 64;
/// Where a completion or a delivery runs; made by callerThread() or
/// emulatorThread().
struct Thread {
    bool emulator = false; ///< on an emulator thread, rather than the caller's
    int index = 0; ///< the emulator thread, from 0 to kEmulatorThreads - 1
};
/// On the calling thread, before the call returns.
constexpr Thread callerThread()
{
    return {false, 0};
}
/// Queued on emulator thread \a index.
constexpr Thread emulatorThread(int index = 0)
{
    return {true, index};
}

/// Blocks until everything queued on the emulator's threads so far has run
/// (with the manual clock: everything due by its time) and returns true.
/// Called on an emulator thread, from a callback or a directly connected
/// slot, it would wait for itself: it returns false at once.
TIM_EMULATOR_API bool waitIdle();

// ----- Time ------------------------------------------------------------------
//
// Every delay of the emulator (the service's answers and deliveries, latency,
// forceOffline, automatic mode's answers) runs on the emulator's clock. The
// real one follows the steady clock; the manual one stands still until a test
// advances it, so that tests of timeouts and latency need no sleeping.

/// The longest delay or latency that the emulator takes; longer ones and
/// negative ones are refused.
constexpr std::chrono::milliseconds kMaxDelay = std::chrono::hours(24);

/// The clock that the emulator's delays run on.
enum class ClockMode {
    Real, ///< the steady clock
    Manual, ///< stands still until advanceClock()
};
/// Switching keeps the clock's time, so that what is queued keeps its due
/// time. reset() restores the real clock.
TIM_EMULATOR_API void setClockMode(ClockMode mode);
/// The clock in use.
TIM_EMULATOR_API ClockMode clockMode();
/// Moves the manual clock on by step (0 to kMaxDelay), runs on the emulator
/// threads every answer, delivery and completion that falls due in that span,
/// in due order (what they queue included), and returns once they have run.
/// False, doing nothing, with the real clock, for a step out of range, or on
/// an emulator thread.
TIM_EMULATOR_API bool advanceClock(std::chrono::milliseconds step);

// ----- Requests ------------------------------------------------------------

/// Who answers the host's requests.
enum class RequestMode {
    Service, ///< the default: the embedded service answers (see "Service" below)
    Manual, ///< requests wait until the test completes them
    Automatic, ///< each succeeds on an emulator thread after the delay
};
/// Switches who answers requests made from now on.
TIM_EMULATOR_API void setRequestMode(RequestMode mode);
/// Who answers requests now.
TIM_EMULATOR_API RequestMode requestMode();
/// False, changing nothing, for a negative delay or one above kMaxDelay.
TIM_EMULATOR_API bool setAutomaticDelay(std::chrono::milliseconds delay);

/// A request that waits for its outcome.
struct PendingRequest {
    uint64_t id = 0; ///< for complete(); ids grow from one request to the next
    std::string operation; ///< "TIMLogin", "SendMsg", "GetFileFromFileElem", ...
    /// What the request is about, so that a test can tell requests apart: the
    /// user of a log-in, the conversation's peer of a send, the group of a
    /// group request, the file name of a download; empty for a log-out.
    std::string target;
};
/// The requests still waiting for their outcome, in the order in which they
/// were made (by id, oldest first); completeNext takes the first.
TIM_EMULATOR_API std::vector<PendingRequest> pendingRequests();

/// A group member as the member list's success function reads it;
/// std::nullopt makes GetGroupMemberID refuse the read.
using MemberId = std::optional<std::string>;

/// The outcome that a test gives a pending request.
///
/// \code
/// timemu::Outcome members;
/// members.members = {"alice", "bob", std::nullopt}; // the third one's read is refused
/// timemu::completeNext(members);
/// \endcode
struct Outcome {
    bool success = true; ///< the record's success function runs, or its error function
    int32_t code = 0; ///< the error function's code
    std::optional<std::string> description; ///< null when absent
    std::vector<MemberId> members; ///< TIMGetGroupMembers success
    std::optional<std::string> fileBytes; ///< download success; default: the element's
    /// A success, with the member list and file bytes left as they are by default.
    static Outcome succeeded() { return {}; }
    /// A failure with \a code and \a description.
    static Outcome failed(int32_t code, std::optional<std::string> description)
    {
        Outcome o;
        o.success = false;
        o.code = code;
        o.description = std::move(description);
        return o;
    }
};

/// Completes one pending request (by id, or the oldest one). Returns false
/// when there is no such request or no such thread. Each request gets exactly
/// one outcome: a completion queued on an emulator thread claims the request
/// only when it runs, so one dropped by TIMUninit or reset() leaves the
/// request to them, and one that finds the request answered (by the service,
/// automatic mode or another completion) does nothing.
TIM_EMULATOR_API bool complete(uint64_t id, const Outcome &outcome, Thread on = callerThread());
/// Completes the oldest pending request, as complete() does.
TIM_EMULATOR_API bool completeNext(const Outcome &outcome, Thread on = callerThread());
/// Completes every pending request with the same outcome; returns how many.
TIM_EMULATOR_API std::size_t completeAll(const Outcome &outcome, Thread on = callerThread());

/// The next call of the named request operation ("TIMLogin", "SendMsg", ...)
/// returns status at once and keeps no request, so neither function of its
/// record ever runs. False for an operation that starts no request, and for a
/// status of 0, which would claim acceptance of a request that never ends.
TIM_EMULATOR_API bool refuseNextCall(const std::string &operation, int status);

// ----- Service -------------------------------------------------------------
//
// In RequestMode::Service every request is answered on emulator thread 0,
// after the service delay, by the rules in README.md: accounts, the peer
// "echo", groups (with "lobby" from the start) and files. Faults on purpose
// apply to this mode only.

/// The delay of every answer and delivery of the service, unless set otherwise.
constexpr std::chrono::milliseconds kDefaultServiceDelay {2};
/// False, changing nothing, for a negative delay or one above kMaxDelay.
TIM_EMULATOR_API bool setServiceDelay(std::chrono::milliseconds delay);
/// Extra delay for the answers to one request operation ("TIMLogin",
/// "SendMsg", ...); 0 removes it. False for an unknown operation, a negative
/// latency or one above kMaxDelay.
TIM_EMULATOR_API bool setLatency(const std::string &operation, std::chrono::milliseconds extra);

/// Fails a share of the requests of one operation: with a share of 0.25 the
/// 4th, 8th, 12th... request fails, counted from when the fault is set.
///
/// \code
/// timemu::setFault({"SendMsg", 0.25, 6014, "network down"});
/// \endcode
struct Fault {
    std::string operation; ///< "SendMsg"; "GetFileFromFileElem" makes downloads fail
    double share = 1.0; ///< 0 to 1
    int32_t code = 0; ///< the code that the failed requests report
    std::optional<std::string> description; ///< null when absent
};
/// Replaces the operation's fault; a share of 0 removes it. Shares are counted
/// in millionths. False for an unknown operation, a share outside 0 to 1, or
/// one above 0 that is too small to count (below half a millionth).
TIM_EMULATOR_API bool setFault(const Fault &fault);
/// Removes the fault of every operation.
TIM_EMULATOR_API void clearFaults();

/// Switches the service that answers. An empty url selects a new embedded
/// service; "redis://[[USER]:PASSWORD@]HOST[:PORT][/DB]" or
/// "unix://[[USER]:PASSWORD@]/PATH[?db=DB]" the shared service, whose state
/// lives in that Redis under the namespace, shared by every process that names
/// both (by default QUORVEL_EMULATOR_NAMESPACE, else "quorvel"). The session
/// in this process ends. False, with nothing changed, for a URL that does not
/// parse or an empty namespace; an unreachable Redis makes requests fail with
/// kCodeServiceUnavailable until it is back. QUORVEL_EMULATOR_SERVICE does the
/// same at load and at reset().
TIM_EMULATOR_API bool setService(
    const std::string &url, const std::optional<std::string> &nameSpace = std::nullopt);

/// The service's state as a fixture, a JSON object: its groups with their
/// members, the messages that wait for each user with their elements, the
/// files they name (with their bytes) and the settings for every process.
/// The same form that QUORVEL_EMULATOR_FIXTURE loads and `quorvel-emulator
/// export` writes; one state always gives the same text. std::nullopt when
/// the shared service's Redis cannot be reached.
TIM_EMULATOR_API std::optional<std::string> exportFixture();

/// What importFixture() did.
struct FixtureImport {
    bool imported = false; ///< the state is the fixture's
    /// Why not: the path to the first bad field and what is wrong with it
    /// ("groups[1].members[0]: not a string"), that the service holds more
    /// than its starting state, or that its Redis cannot be reached.
    std::string error;
};
/// Loads a fixture into a service that holds its starting state only
/// ("lobby" with "echo"). With \a replace, it takes the place of what the
/// service holds: the embedded service keeps its session, the shared one
/// ends every session on the namespace first, as reset() does. A bad fixture
/// is refused whole and changes nothing. The fixture's waiting messages
/// reach each user at their next log-in; its settings for every process
/// apply at once.
///
/// \code
/// const timemu::FixtureImport done = timemu::importFixture(R"({"groups": [{"group": "team", "members":
/// ["bob"]}]})"); \endcode
TIM_EMULATOR_API FixtureImport importFixture(const std::string &fixture, bool replace = false);

/// Ends the session and raises the forced-offline notice on emulator thread 0,
/// after the service delay, as a log-in of the same account elsewhere does.
TIM_EMULATOR_API void forceOffline();

/// Why this process's last session ended, as the events name it: "logout",
/// "replaced" (a log-in of its account, in this process or another),
/// "kicked" (forceOffline, from this process or another), "expired" (its
/// signature), "shutdown" (TIMUninit) or "reset"; empty while no session has
/// ended since the library was loaded. It is set before the forced-offline
/// notice is raised, so that a kick-offline observer reads the notice's
/// reason. reset() raises no notice in the process that calls it.
TIM_EMULATOR_API std::string lastSessionEnd();

/// The messages that the service holds for this process's session and has
/// not handed to the message observer yet: the embedded service's deliveries
/// still queued behind their answers, and on the shared service the user's
/// messages in Redis that no observer here has returned from. A process
/// that ends its session before they reach it leaves the shared service's
/// for the next log-in. 0 without a session; a Redis that cannot be reached
/// counts none.
TIM_EMULATOR_API std::size_t undeliveredMessages();

// ----- Delivery --------------------------------------------------------------

/// An element of a delivered message. content is the text, the custom data or
/// the file name by type; std::nullopt makes its read refuse.
struct Element {
    int32_t type = kElemText; ///< kElemText, kElemCustom, kElemFile or any other type
    std::optional<std::string> content; ///< the text, custom data or file name
    std::string fileBytes; ///< what a download of a file element yields
};

/// A delivered message: its conversation and its elements.
struct Message {
    std::optional<std::string> peer; ///< std::nullopt: GetConversationPeer refuses
    int32_t conversationType = kCnvC2C; ///< kCnvC2C or kCnvGroup
    std::vector<Element> elements; ///< in the order in which GetElem reads them
};

/// Calls the registered message observer once with the whole batch. For each
/// message in order the emulator creates the message handle, then its element
/// handles; they live until the observer returns.
/// Each delivery returns false, delivering nothing, for a thread out of range.
///
/// \code
/// timemu::deliverMessages({{"bob", kCnvC2C, {{kElemText, "hi alice", {}}}}}, timemu::emulatorThread(1));
/// timemu::waitIdle(); // sigRecMsg("bob", "hi alice") has been emitted on emulator thread 1
/// \endcode
TIM_EMULATOR_API bool deliverMessages(const std::vector<Message> &batch, Thread on = callerThread());
/// Calls the registered forced-offline observer.
TIM_EMULATOR_API bool deliverKickOffline(Thread on = callerThread());
/// Calls the registered connection observer's function for \a connected.
TIM_EMULATOR_API bool deliverConnectionChange(bool connected, Thread on = callerThread());

/// The group observer's functions, one each.
enum class GroupEvent { MemberJoined, MemberQuit, MemberUpdated, GroupAdded, GroupDeleted, GroupUpdated };
/// Null entries are passed as null pointers. Does nothing when no group
/// observer is registered.
TIM_EMULATOR_API bool deliverGroupEvent(GroupEvent event, std::optional<std::string> groupId,
    const std::vector<MemberId> &members = {}, Thread on = callerThread());

// ----- Reads -----------------------------------------------------------------

/// Off by default: a read adds a NUL after the bytes it copies where the
/// capacity leaves room for one. On: it writes the bytes alone, as an SDK
/// may, so that only the length it writes back tells where they end.
TIM_EMULATOR_API void setUnterminatedReads(bool unterminated);

// ----- Reset -----------------------------------------------------------------

/// Back to the state at load: queued work dropped, pending requests failed
/// with kCodeReset on the calling thread, handles, registrations, journal,
/// refusals, mode, path and unterminated reads cleared, handle serials from 1
/// again; the service mode, the real clock, the service's starting state and
/// its settings restored, the environment variables read again. On the shared
/// service the namespace is emptied, for every process on it, back to "lobby"
/// with "echo".
TIM_EMULATOR_API void reset();

} // namespace timemu
