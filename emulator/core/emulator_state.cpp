#include "core/emulator_state.h"

#include "core/delivery.h"
#include "core/request_events.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace timemu {

namespace {
// While the state is whole: a shared service's threads may call it back while
// it is being made and unmade. Constant-initialised, so set before g_state.
std::atomic<bool> g_whole {false};
// Constructed when libtim is loaded, so it outlives every static of the
// libraries that link it, the facade included.
EmulatorState g_state;
} // namespace

EmulatorState &state()
{
    return g_state;
}

EmulatorState::EmulatorState()
    : service(serviceFromEnvironment(*this))
{
    if (const char *file = std::getenv("QUORVEL_EMULATOR_JOURNAL"); file && *file) {
        m_journalFile = std::fopen(file, "a");
        if (!m_journalFile)
            std::fprintf(stderr,
                "libtim emulator: cannot open the journal file \"%s\" (QUORVEL_EMULATOR_JOURNAL): %s\n", file,
                std::strerror(errno));
    }
    events.setStream(service->eventStream());
    g_whole.store(true);
}

EmulatorState::~EmulatorState()
{
    // Requests still pending here were never shut down with TIMUninit; their
    // records may lie in a library that is already unloaded, so none is run.
    // The service goes first: a shared one's threads post to the workers.
    g_whole.store(false);
    service.reset();
    workers.stop();
    if (m_journalFile)
        std::fclose(m_journalFile);
}

void EmulatorState::enableJournal(bool enabled)
{
    journalEnabled = enabled;
    setJournalWanted(journalEnabled || m_journalFile);
}

void EmulatorState::record(const JournalLine &line)
{
    if (!line.wanted())
        return;
    if (journalEnabled)
        journal.push_back(line.text());
    if (m_journalFile) {
        std::fputs(line.text().c_str(), m_journalFile);
        std::fputc('\n', m_journalFile);
        std::fflush(m_journalFile);
    }
}

bool EmulatorState::takeRefusal(const std::string &operation, int *status)
{
    auto it = refusals.find(operation);
    if (it == refusals.end())
        return false;
    *status = it->second;
    refusals.erase(it);
    return true;
}

namespace {

// What a request is about, as PendingRequest::target names it.
std::string targetOf(const ServiceCall &call)
{
    struct Target {
        std::string operator()(const LogoutCall &) const { return {}; }
        std::string operator()(const LoginCall &c) const { return c.identifier; }
        std::string operator()(const SendCall &c) const { return c.peer; }
        std::string operator()(const CreateGroupCall &c) const { return c.id; }
        std::string operator()(const JoinGroupCall &c) const { return c.id; }
        std::string operator()(const QuitGroupCall &c) const { return c.id; }
        std::string operator()(const MemberListCall &c) const { return c.id; }
        std::string operator()(const DownloadCall &c) const { return c.fileName; }
    };
    return std::visit(Target {}, call);
}

} // namespace

uint64_t EmulatorState::addRequest(Request request)
{
    request.id = ++lastRequestId;
    const uint64_t id = request.id;
    if (events.wanted()) {
        request.user = actingUser(request.call, service->user());
        events.write(requestEvent(request));
    }
    const std::chrono::milliseconds serviceDelay
        = requestMode == RequestMode::Service ? serviceSettings.delayFor(request.operation) : std::chrono::milliseconds();
    if (requestMode == RequestMode::Service && !workers.manualClock())
        request.due = std::chrono::steady_clock::now() + serviceDelay;
    if (pending.size() >= m_dropClaimedAt)
        dropClaimed();
    std::string target = targetOf(request.call);
    auto entry = std::make_shared<PendingEntry>(std::move(request), std::move(target));
    pending.emplace(id, entry);
    switch (requestMode) {
    case RequestMode::Manual:
        break;
    case RequestMode::Automatic:
        workers.post(
            kAnswerThread,
            [this, entry] {
                if (entry->claim())
                    runOutcome(entry->takeRequest(), Outcome::succeeded());
            },
            automaticDelay);
        break;
    case RequestMode::Service:
        workers.post(
            kAnswerThread, [this, entry] { serve(entry); }, serviceDelay);
        break;
    }
    return id;
}

void EmulatorState::serve(const PendingHandle &entry)
{
    if (!entry->claim())
        return;
    const Request request = entry->takeRequest();
    Service::Answer answer;
    std::chrono::milliseconds deliveryDelay {};
    std::shared_ptr<Service> answering;
    SignedLogins::Verdict login;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (std::optional<Outcome> fault = serviceSettings.takeFault(request.operation)) {
            answer.outcome = std::move(*fault);
            if (events.wanted())
                events.write(faultEvent(request, answer.outcome));
        } else {
            if (const auto *call = std::get_if<LoginCall>(&request.call))
                login = signedLogins.check(*call);
            if (login.failure)
                answer.outcome = std::move(*login.failure);
            else
                answering = service;
        }
        deliveryDelay = serviceSettings.delay();
    }
    // The service answers without the lock: a shared one waits for Redis.
    if (answering) {
        const uint64_t beforeSession = answering->session();
        std::optional<std::string> before;
        if (events.wanted())
            before = answering->user();
        answer = answering->answer(request.call, request.due);
        std::lock_guard<std::mutex> lock(mutex);
        if (events.wanted())
            recordSessionChange(*answering, request, before, beforeSession, login.expiry);
        if (login.expiry && answer.outcome.success)
            scheduleExpiry(answer.session, *login.expiry);
    }
    // Queued before the outcome runs, so that the deliveries fall due before
    // any request that the outcome prompts; this thread runs them only after
    // the outcome.
    if (!answer.deliveries.empty()) {
        workers.post(
            kAnswerThread,
            [this, batch = std::move(answer.deliveries), session = answer.session, id = request.id] {
                const std::shared_ptr<Service> receiving = currentService();
                if (receiving->session() != session)
                    return;
                if (events.wanted()) {
                    const std::string user = receiving->user().value_or(std::string());
                    for (const Delivery &message : batch)
                        events.write(deliveryEvent(user, message, id));
                }
                deliverMessagesNow(batch);
            },
            deliveryDelay);
    }
    runOutcome(request, answer.outcome, answer.reached);
}

void EmulatorState::recordSessionChange(const Service &answering, const Request &request,
    const std::optional<std::string> &before, uint64_t beforeSession,
    std::optional<WallClock::time_point> expiry)
{
    if (answering.session() == beforeSession)
        return;
    if (beforeSession != 0) {
        const char *reason = std::holds_alternative<LogoutCall>(request.call) ? "logout" : "replaced";
        events.write(sessionEvent({before.value_or(std::string()), false, reason, &request, std::nullopt}));
    }
    if (const std::optional<std::string> user = answering.user(); user && answering.session() != 0)
        events.write(sessionEvent({*user, true, "login", &request, expiry}));
}

void EmulatorState::scheduleExpiry(uint64_t session, WallClock::time_point expiry)
{
    const auto delay = std::chrono::ceil<std::chrono::milliseconds>(expiry - WallClock::now());
    expiries.post(
        0,
        [this, session] {
            // On the answer thread, in order with the answers.
            workers.post(kAnswerThread, [this, session] {
                if (currentService()->session() != session)
                    return;
                endSession("expired");
                deliverKickOfflineNow();
            });
        },
        std::max(delay, std::chrono::milliseconds(0)));
}

void EmulatorState::endSession(const char *reason)
{
    const std::shared_ptr<Service> ending = currentService();
    if (events.wanted()) {
        if (const std::optional<std::string> user = ending->user())
            events.write(sessionEvent({*user, false, reason, nullptr, std::nullopt}));
    }
    ending->endSession();
}

std::shared_ptr<Service> EmulatorState::currentService()
{
    std::lock_guard<std::mutex> lock(mutex);
    return service;
}

void EmulatorState::deliver(Service::Inbound delivery)
{
    std::chrono::milliseconds delay;
    {
        std::lock_guard<std::mutex> lock(mutex);
        delay = serviceSettings.delay();
    }
    workers.post(
        kAnswerThread,
        [this, delivery = std::move(delivery)] {
            const std::shared_ptr<Service> receiving = currentService();
            if (receiving->session() != delivery.session)
                return;
            const std::vector<Delivery> &batch = delivery.batch;
            if (events.wanted()) {
                const std::string user = receiving->user().value_or(std::string());
                for (const Delivery &message : batch)
                    events.write(deliveryEvent(user, message, 0));
            }
            // Left with the service, for the next log-in, unless the observer
            // has returned from the batch.
            if (deliverMessagesNow(batch))
                receiving->acknowledge(delivery);
        },
        delay);
}

void EmulatorState::settingsChanged(const Service &from, const std::map<std::string, std::string> &fields)
{
    if (!g_whole.load())
        return;
    std::lock_guard<std::mutex> lock(mutex);
    if (service.get() == &from)
        serviceSettings.setShared(fields);
}

void EmulatorState::endedElsewhere(uint64_t, const std::string &user)
{
    std::chrono::milliseconds delay;
    {
        std::lock_guard<std::mutex> lock(mutex);
        delay = serviceSettings.delay();
    }
    if (events.wanted())
        events.write(sessionEvent({user, false, "replaced", nullptr, std::nullopt}));
    workers.post(kAnswerThread, [] { deliverKickOfflineNow(); }, delay);
}

void EmulatorState::dropClaimed()
{
    for (auto it = pending.begin(); it != pending.end();)
        it = it->second->isClaimed() ? pending.erase(it) : std::next(it);
    // Doubling keeps the sweeps' cost proportional to the requests added.
    m_dropClaimedAt = 2 * pending.size() + kFirstDrop;
}

PendingHandle EmulatorState::findPending(uint64_t id)
{
    auto it = id == 0 ? pending.begin() : pending.find(id);
    while (it != pending.end() && it->second->isClaimed()) {
        it = pending.erase(it);
        if (id != 0)
            return nullptr;
    }
    return it == pending.end() ? nullptr : it->second;
}

void EmulatorState::runOutcome(const Request &request, const Outcome &given, std::optional<int64_t> reached)
{
    // A sent file is read here, on the thread of the outcome, the first time
    // one of its downloads succeeds; one that cannot be had fails it.
    FileContent::Bytes bytes;
    std::optional<Outcome> unread;
    if (request.kind == Request::Kind::Download && given.success && !given.fileBytes && request.file) {
        bytes = request.file->load();
        if (bytes.code != 0)
            unread = Outcome::failed(bytes.code, codeDescription(bytes.code));
    }
    const Outcome &outcome = unread ? *unread : given;
    // Before the record's function, so that what the host does next finds
    // the outcome in the events already.
    if (events.wanted())
        events.write(outcomeEvent(request, outcome, reached));
    const char *description = outcome.description ? outcome.description->c_str() : nullptr;
    switch (request.kind) {
    case Request::Kind::Completion: {
        const CompletionCallbacks *cb = request.completion;
        if (outcome.success) {
            if (cb->success)
                cb->success(cb->userData);
        } else if (cb->error) {
            cb->error(outcome.code, description, cb->userData);
        }
        break;
    }
    case Request::Kind::MemberList: {
        const MemberListCallbacks *cb = request.memberList;
        if (!outcome.success) {
            if (cb->error)
                cb->error(outcome.code, description, cb->userData);
            break;
        }
        std::vector<TIMGroupMemberHandle> members;
        {
            std::lock_guard<std::mutex> lock(mutex);
            members.reserve(outcome.members.size());
            for (const MemberId &id : outcome.members) {
                auto *member = handles.create<TIMGroupMember>(false);
                member->id = id;
                members.push_back(member);
            }
        }
        if (cb->success)
            cb->success(members.data(), static_cast<uint32_t>(members.size()), cb->userData);
        std::lock_guard<std::mutex> lock(mutex);
        for (TIMGroupMemberHandle member : members)
            handles.destroyAny(member);
        break;
    }
    case Request::Kind::Download: {
        const FileDownloadCallbacks *cb = request.download;
        if (!outcome.success) {
            if (cb->error)
                cb->error(outcome.code, description, cb->userData);
            break;
        }
        if (!cb->success)
            break;
        if (outcome.fileBytes)
            cb->success(
                outcome.fileBytes->data(), static_cast<uint32_t>(outcome.fileBytes->size()), cb->userData);
        else
            cb->success(bytes.data, bytes.size, cb->userData);
        break;
    }
    }
}

static_assert(kEmulatorThreads == WorkerPool::kMaxThreads);

bool isValidThread(Thread on)
{
    return !on.emulator || (on.index >= 0 && on.index < kEmulatorThreads);
}

bool EmulatorState::dispatch(Thread on, WorkerPool::Task task)
{
    if (!isValidThread(on))
        return false;
    if (on.emulator)
        workers.post(on.index, std::move(task));
    else
        task();
    return true;
}

void EmulatorState::failAllPending(int32_t code)
{
    std::map<uint64_t, PendingHandle> left;
    {
        std::lock_guard<std::mutex> lock(mutex);
        left.swap(pending);
        m_dropClaimedAt = kFirstDrop;
    }
    const Outcome failure = Outcome::failed(code, codeDescription(code));
    for (auto &[id, entry] : left) {
        if (entry->claim())
            runOutcome(entry->takeRequest(), failure);
    }
}

} // namespace timemu
