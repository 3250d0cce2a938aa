// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The emulator's process-wide state, shared by the SDK entry points and the
// control interface. One lock guards it; no SDK callback is ever called with
// the lock held, since callbacks call back into the SDK.
#pragma once

#include "core/handles.h"
#include "core/journal_line.h"
#include "core/request.h"
#include "core/service_choice.h"
#include "core/worker_pool.h"
#include "events/event_log.h"
#include "service/service.h"
#include "service/service_settings.h"
#include "signatures/signed_logins.h"
#include <tim_emulator.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace timemu {

// How many journal lines are kept in memory: QUORVEL_EMULATOR_JOURNAL_LINES,
// or kDefaultJournalLines; a value that does not parse is named on standard
// error and left out.
constexpr std::size_t kDefaultJournalLines = 10000;
std::size_t journalLimitFromEnvironment();

// The thread on which automatic and service answers run.
constexpr int kAnswerThread = 0;
// The emulator's own thread, beyond those that hosts choose, on which the
// rest of an answer runs apart (Service::Answer::rest).
constexpr int kApartThread = kEmulatorThreads;

constexpr std::chrono::milliseconds kDefaultAutomaticDelay {1};

class EmulatorState : public Service::Listener
{
public:
    EmulatorState();
    ~EmulatorState();

    std::mutex mutex;

    // Guarded by mutex, down to the journal; resetToStart() brings them back
    // to their starting values.
    HandleRegistry handles;
    const MessageObserver *messageObserver = nullptr;
    const ConnectionObserver *connectionObserver = nullptr;
    const KickOfflineObserver *kickOfflineObserver = nullptr;
    const GroupObserver *groupObserver = nullptr;
    int32_t mode = 0;
    std::string path;
    RequestMode requestMode = RequestMode::Service;
    std::chrono::milliseconds automaticDelay {kDefaultAutomaticDelay};
    std::shared_ptr<Service> service; // called without the lock: copy it, then call
    SignedLogins signedLogins;
    ServiceSettings serviceSettings = ServiceSettings::fromEnvironment();
    std::map<uint64_t, PendingHandle> pending; // claimed entries are dropped lazily
    uint64_t lastRequestId = 0;
    std::map<std::string, int> refusals;
    bool unterminatedReads = false;
    bool journalEnabled = true;
    // The latest journal lines, journalLimit at most, so that a host that
    // runs for days keeps a bounded journal.
    std::deque<std::string> journal;
    std::size_t journalLimit = journalLimitFromEnvironment();
    std::string lastSessionEnd; // lastSessionEnd()

    // Back to the state of a freshly loaded library, with next as the
    // service now answering. Lock not held: the previous service is
    // destroyed only after the lock is released, since a shared one's
    // threads call back into the state while they stop.
    void resetToStart(std::shared_ptr<Service> next);
    // Makes next the service now answering and returns the previous one, for
    // the caller to let go of without the lock. Lock held.
    std::shared_ptr<Service> replaceService(std::shared_ptr<Service> next);

    // Keeps lines in memory or not; they are formatted only while something
    // keeps them. Lock held.
    void enableJournal(bool enabled);
    // Appends a line to the journal and the journal file. Lock held.
    void record(const JournalLine &line);
    // Consumes a refusal of the operation, if one is set. Lock held.
    bool takeRefusal(const std::string &operation, int *status);
    // Keeps a request pending, and schedules its answer unless the mode is
    // manual. Lock held.
    uint64_t addRequest(Request request);
    // The oldest (id 0) or the given request not claimed yet, or null. Lock held.
    PendingHandle findPending(uint64_t id);

    // Claims a pending request, lets the service answer it, runs the outcome
    // and schedules the deliveries. A send to a peer takes with it the sends
    // to peers that are due right behind it, which the service may answer
    // together. Lock not held.
    void serve(const PendingHandle &entry);
    // Runs one outcome through a request's record. Lock not held.
    // reached: for its event, how many members a group message reached.
    void runOutcome(
        const Request &request, const Outcome &outcome, std::optional<int64_t> reached = std::nullopt);
    // For the event of a group message that the service did not count: 0
    // on a service that counts the members reached.
    std::optional<int64_t> reachedByDefault(const Request &request);
    // Runs a task on the answer thread once the service delay has passed.
    // Lock not held.
    void postAfterServiceDelay(WorkerPool::Task task, std::chrono::milliseconds extra = {});
    // The delay of deliveries and notices. Lock not held.
    std::chrono::milliseconds serviceDelay();
    // Runs a task now or on the chosen emulator thread; false, dropping it,
    // for a thread out of range. Lock not held.
    bool dispatch(Thread on, WorkerPool::Task task);
    // Fails every pending request with code and its description on the
    // calling thread, and runs the outcome of each whose answer came apart
    // and whose task the stop dropped. Lock not held.
    void failAllPending(int32_t code);
    // The service now answering. Lock not held.
    std::shared_ptr<Service> currentService();
    // Ends the service's session, if there is one, for the reason that its
    // event names. Lock not held.
    void endSession(const char *reason);

    // What the shared service delivers of its own accord, on thread 0 after
    // the service delay (none: in its place, see WorkerPool::runOrPost).
    // Lock not held.
    void deliver(Service::Inbound delivery) override;
    void endedElsewhere(uint64_t session, const std::string &user, const std::string &reason) override;
    // Taken only from the service now answering. Lock not held.
    void settingsChanged(const Service &from, const std::map<std::string, std::string> &fields) override;

    // Not guarded by mutex: each has its own lock.
    WorkerPool workers;
    // Where the forced log-outs of expiring signatures wait; apart from the
    // workers, so that waitIdle() does not wait for them.
    WorkerPool expiries;
    EventLog events;
    // Messages of the service's answers queued for delivery, counted until
    // their task has run or been dropped.
    std::atomic<std::size_t> queuedDeliveries {0};

private:
    void dropClaimed();
    void serveOne(const Request &request);
    // The sends to peers that are due now right behind the entry, claimed,
    // up to most in all. Lock held.
    void claimSendsBehind(const PendingEntry &entry, std::size_t most, std::vector<Request> *sends);
    void serveSends(const std::shared_ptr<Service> &answering, const std::vector<Request> &sends);
    // Runs the rest of the request's answer on kApartThread, then its
    // outcome on the answer thread. Lock not held.
    void finishApart(
        std::shared_ptr<Service> answering, const Request &request, std::function<Service::Answer()> rest);
    // Queues the answer's deliveries for the session after the service delay. Lock not held.
    void queueDeliveries(Service::Answer &answer, uint64_t request);
    // The outcome's event, then the record's function. Lock not held.
    void runRecord(const Request &request, const CompletionRecord &record, const Outcome &outcome,
        std::optional<int64_t> reached = std::nullopt);
    void runRecord(const Request &request, const MemberListRecord &record, const Outcome &outcome);
    // A sent file is read here, on the thread of the outcome, the first time
    // one of its downloads succeeds; one that cannot be had fails it.
    void runRecord(const Request &request, const DownloadRecord &record, const Outcome &outcome);
    // Hands a batch for a session to the message observer, if the session
    // still lasts; the service that received it when the observer has
    // returned from the batch, else null. request is 0 when no request made
    // it. On the answer thread, lock not held.
    std::shared_ptr<Service> deliverBatch(
        uint64_t session, const std::vector<Delivery> &batch, uint64_t request);
    // The events of a request that changed the session. Lock held.
    void recordSessionChange(const Service &answering, const Request &request,
        const std::optional<std::string> &before, uint64_t beforeSession,
        std::optional<WallClock::time_point> expiry);
    // Keeps the reason for lastSessionEnd(), when a session ended. Lock held.
    void noteSessionEnd(uint64_t endedSession, const char *reason);
    // Ends the session at its signature's expiry, unless it has ended by then.
    void scheduleExpiry(uint64_t session, WallClock::time_point expiry);

    // A request whose answer comes apart, and that answer once its rest ran.
    struct ApartRequest {
        Request request;
        std::optional<Service::Answer> answer;
    };
    // Shared by the tasks of an apart request: one that is dropped unrun
    // leaves the request to failAllPending().
    struct ApartGuard {
        ApartGuard(EmulatorState *s, std::unique_ptr<ApartRequest> r)
            : state(s)
            , request(std::move(r))
        { }
        ~ApartGuard();
        EmulatorState *const state;
        std::unique_ptr<ApartRequest> request;
    };
    std::mutex m_apartMutex;
    std::vector<std::unique_ptr<ApartRequest>> m_apartLeft;

    std::FILE *m_journalFile = nullptr;
    static constexpr std::size_t kFirstDrop = 64;
    std::size_t m_dropClaimedAt = kFirstDrop; // table size at which claimed entries go
};

EmulatorState &state();

// The calling thread, or an emulator thread below kEmulatorThreads.
bool isValidThread(Thread on);

} // namespace timemu
