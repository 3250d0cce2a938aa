// The emulator's process-wide state, shared by the SDK entry points and the
// control interface. One lock guards it; no SDK callback is ever called with
// the lock held, since callbacks call back into the SDK.
#pragma once

#include "core/handles.h"
#include "core/journal_line.h"
#include "core/service_choice.h"
#include "core/worker_pool.h"
#include "events/event_log.h"
#include "service/service.h"
#include "service/service_settings.h"
#include "signatures/signed_logins.h"
#include <tim_emulator.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

namespace timemu {

struct Request {
    enum class Kind { Completion, MemberList, Download };
    uint64_t id = 0;
    std::string operation;
    Kind kind = Kind::Completion;
    const CompletionCallbacks *completion = nullptr;
    const MemberListCallbacks *memberList = nullptr;
    const FileDownloadCallbacks *download = nullptr;
    std::shared_ptr<FileContent> file; // a download's default content; null: no bytes
    ServiceCall call;
    std::optional<std::string> user; // who acts, for its events
    // When the service's answer falls due; none (a default time point) with the manual clock.
    std::chrono::steady_clock::time_point due {};
};

// The thread on which automatic and service answers run.
constexpr int kAnswerThread = 0;

constexpr std::chrono::milliseconds kDefaultAutomaticDelay {1};

// A pending request, shared by the table of pending requests and by every
// task queued to complete it. The first to claim it runs its outcome, and
// claiming takes no lock, so outcomes on several emulator threads do not
// queue for the emulator's lock. The table drops claimed entries as it meets
// them; what a claimed request holds (a file's bytes among it) goes with the
// one that claimed it, not with the table.
struct PendingEntry {
    PendingEntry(Request r, std::string t)
        : id(r.id)
        , operation(r.operation)
        , target(std::move(t))
        , m_request(std::move(r))
    { }
    bool claim() { return !m_claimed.exchange(true, std::memory_order_acq_rel); }
    bool isClaimed() const { return m_claimed.load(std::memory_order_acquire); }
    // The request, for the one that has claimed it; called once.
    Request takeRequest() { return std::move(m_request); }

    const uint64_t id;
    const std::string operation;
    const std::string target; // as PendingRequest::target names it

private:
    Request m_request;
    std::atomic<bool> m_claimed {false};
};
using PendingHandle = std::shared_ptr<PendingEntry>;

class EmulatorState : public Service::Listener
{
public:
    EmulatorState();
    ~EmulatorState();

    std::mutex mutex;

    // All of the following is guarded by mutex.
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
    std::vector<std::string> journal;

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
    // and schedules the deliveries. Lock not held.
    void serve(const PendingHandle &entry);
    // Runs one outcome through a request's record. Lock not held.
    // reached: for its event, how many members a group message reached.
    void runOutcome(const Request &request, const Outcome &outcome, std::optional<int64_t> reached = std::nullopt);
    // Runs a task now or on the chosen emulator thread; false, dropping it,
    // for a thread out of range. Lock not held.
    bool dispatch(Thread on, WorkerPool::Task task);
    // Fails every pending request with code and its description on the
    // calling thread. Lock not held.
    void failAllPending(int32_t code);
    // The service now answering. Lock not held.
    std::shared_ptr<Service> currentService();
    // Ends the service's session, if there is one, for the reason that its
    // event names. Lock not held.
    void endSession(const char *reason);

    // What the shared service delivers of its own accord, on thread 0 after
    // the service delay. Lock not held.
    void deliver(Service::Inbound delivery) override;
    void endedElsewhere(uint64_t session, const std::string &user) override;
    // Taken only from the service now answering. Lock not held.
    void settingsChanged(const Service &from, const std::map<std::string, std::string> &fields) override;

    WorkerPool workers;
    // Where the forced log-outs of expiring signatures wait; apart from the
    // workers, so that waitIdle() does not wait for them.
    WorkerPool expiries;
    EventLog events;

private:
    void dropClaimed();
    // The events of a request that changed the session. Lock held.
    void recordSessionChange(const Service &answering, const Request &request,
        const std::optional<std::string> &before, uint64_t beforeSession,
        std::optional<WallClock::time_point> expiry);
    // Ends the session at its signature's expiry, unless it has ended by then.
    void scheduleExpiry(uint64_t session, WallClock::time_point expiry);

    std::FILE *m_journalFile = nullptr;
    static constexpr std::size_t kFirstDrop = 64;
    std::size_t m_dropClaimedAt = kFirstDrop; // table size at which claimed entries go
};

EmulatorState &state();

// The calling thread, or an emulator thread below kEmulatorThreads.
bool isValidThread(Thread on);

} // namespace timemu
