// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "core/emulator_state.h"

#include "core/delivery.h"
#include "core/request_events.h"
#include "service/emulator_variables.h"
#include "service/warning.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

namespace timemu {

namespace {
// How much later than the oldest of sends that go together the others may
// have fallen due.
constexpr std::chrono::milliseconds kSendsTogetherWithin {500};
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

std::size_t journalLimitFromEnvironment()
{
    const std::optional<std::string> text = emulatorSetting(EmulatorVariable::JournalLines);
    if (!text)
        return kDefaultJournalLines;
    std::size_t lines = 0;
    const char *end = text->data() + text->size();
    const auto [last, error] = std::from_chars(text->data(), end, lines);
    if (error != std::errc() || last != end) {
        warnIgnored(EmulatorVariable::JournalLines, *text, "lines");
        return kDefaultJournalLines;
    }
    return lines;
}

EmulatorState::EmulatorState()
    : service(serviceFromEnvironment(*this))
{
    if (const std::optional<std::string> file = emulatorSetting(EmulatorVariable::Journal)) {
        m_journalFile = std::fopen(file->c_str(), "a");
        if (!m_journalFile)
            warn("cannot open the journal file \"" + *file
                + "\" (QUORVEL_EMULATOR_JOURNAL): " + std::strerror(errno));
    }
    enableJournal(journalEnabled);
    events.setStream(service->eventStream());
    if (const auto fixed = service->settingsForEveryProcess())
        serviceSettings.setShared(*fixed);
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

void EmulatorState::resetToStart(std::shared_ptr<Service> next)
{
    std::shared_ptr<Service> previous;
    const auto fixed = next->settingsForEveryProcess();
    {
        std::lock_guard<std::mutex> lock(mutex);
        previous = replaceService(std::move(next));
        handles.clear();
        messageObserver = nullptr;
        connectionObserver = nullptr;
        kickOfflineObserver = nullptr;
        groupObserver = nullptr;
        mode = 0;
        path.clear();
        requestMode = RequestMode::Service;
        automaticDelay = kDefaultAutomaticDelay;
        signedLogins.reset();
        serviceSettings = ServiceSettings::fromEnvironment();
        if (fixed)
            serviceSettings.setShared(*fixed);
        refusals.clear();
        unterminatedReads = false;
        journal.clear();
        journalLimit = journalLimitFromEnvironment();
        enableJournal(journalEnabled);
    }
    previous.reset();
}

std::shared_ptr<Service> EmulatorState::replaceService(std::shared_ptr<Service> next)
{
    std::shared_ptr<Service> previous = std::exchange(service, std::move(next));
    events.setStream(service->eventStream());
    return previous;
}

void EmulatorState::enableJournal(bool enabled)
{
    journalEnabled = enabled;
    setJournalWanted((journalEnabled && journalLimit > 0) || m_journalFile);
}

void EmulatorState::record(const JournalLine &line)
{
    if (!line.wanted())
        return;
    if (journalEnabled && journalLimit > 0) {
        if (journal.size() >= journalLimit)
            journal.pop_front();
        journal.push_back(line.text());
    }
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
    const std::chrono::milliseconds serviceDelay = requestMode == RequestMode::Service
        ? serviceSettings.delayFor(request.operation())
        : std::chrono::milliseconds();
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
    std::vector<Request> sends;
    sends.push_back(entry->takeRequest());
    std::shared_ptr<Service> answering;
    if (entry->peerSend && entry->due != std::chrono::steady_clock::time_point {}) {
        std::lock_guard<std::mutex> lock(mutex);
        answering = service;
        if (answering->sendsInFlight() > 1)
            claimSendsBehind(*entry, answering->sendsInFlight(), &sends);
    }
    if (sends.size() == 1)
        serveOne(sends.front());
    else
        serveSends(answering, sends);
}

void EmulatorState::claimSendsBehind(const PendingEntry &entry, std::size_t most, std::vector<Request> *sends)
{
    const auto now = std::chrono::steady_clock::now();
    // In order: a send never goes before a request of another kind, or one
    // that is not due yet, ahead of it.
    for (auto next = pending.upper_bound(entry.id); next != pending.end() && sends->size() < most; ++next) {
        PendingEntry &behind = *next->second;
        if (behind.isClaimed())
            continue;
        if (!behind.peerSend || behind.due == std::chrono::steady_clock::time_point {} || behind.due > now)
            break;
        // The sends go with the oldest one's time: one that fell due much
        // later (after an outage, behind sends that waited it out) goes with
        // its own, rather than past a time that is up.
        if (behind.due - entry.due > kSendsTogetherWithin)
            break;
        if (behind.claim())
            sends->push_back(behind.takeRequest());
    }
}

void EmulatorState::serveSends(const std::shared_ptr<Service> &answering, const std::vector<Request> &sends)
{
    std::vector<Service::Answer> answers(sends.size());
    std::vector<const ServiceCall *> asked;
    std::vector<std::size_t> askedAt;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (std::size_t i = 0; i < sends.size(); ++i) {
            if (std::optional<Outcome> fault = serviceSettings.takeFault(sends[i].operation())) {
                answers[i].outcome = std::move(*fault);
                if (events.wanted())
                    events.write(faultEvent(sends[i], answers[i].outcome));
                continue;
            }
            asked.push_back(&sends[i].call);
            askedAt.push_back(i);
        }
    }
    // Without the lock, as serveOne(); the oldest send gives the time.
    if (!asked.empty()) {
        std::vector<Service::Answer> given = answering->answerSends(asked, sends[askedAt.front()].due);
        for (std::size_t k = 0; k < askedAt.size(); ++k)
            answers[askedAt[k]] = std::move(given[k]);
    }
    for (std::size_t i = 0; i < sends.size(); ++i) {
        queueDeliveries(answers[i], sends[i].id);
        runOutcome(sends[i], answers[i].outcome, answers[i].reached);
    }
}

void EmulatorState::finishApart(
    std::shared_ptr<Service> answering, const Request &request, std::function<Service::Answer()> rest)
{
    auto apart
        = std::make_shared<ApartGuard>(this, std::make_unique<ApartRequest>(ApartRequest {request, {}}));
    // answering lives as long as the rest that uses it.
    workers.post(kApartThread, [this, answering = std::move(answering), apart, rest = std::move(rest)] {
        apart->request->answer = rest();
        // The outcome on the answer thread, where every other runs.
        workers.post(kAnswerThread, [this, apart] {
            const std::unique_ptr<ApartRequest> done = std::move(apart->request);
            queueDeliveries(*done->answer, done->request.id);
            runOutcome(done->request, done->answer->outcome, done->answer->reached);
        });
    });
}

EmulatorState::ApartGuard::~ApartGuard()
{
    if (!request)
        return;
    // Its task dropped as the threads stopped: failAllPending() runs its outcome.
    std::lock_guard<std::mutex> lock(state->m_apartMutex);
    state->m_apartLeft.push_back(std::move(request));
}

void EmulatorState::queueDeliveries(Service::Answer &answer, uint64_t request)
{
    // A batch for each wait that scripted peers' answers take.
    std::map<std::chrono::milliseconds, std::vector<Delivery>> batches;
    for (Delivery &delivery : answer.deliveries)
        batches[delivery.after].push_back(std::move(delivery));
    answer.deliveries.clear();
    for (auto &[after, batch] : batches) {
        // Counted until the task has run, or has been dropped with the queue.
        std::shared_ptr<void> counted(
            nullptr, [this, count = batch.size()](void *) { queuedDeliveries -= count; });
        queuedDeliveries += batch.size();
        postAfterServiceDelay([this, batch = std::move(batch), session = answer.session, id = request,
                                  counted = std::move(counted)] { deliverBatch(session, batch, id); },
            after);
    }
}

void EmulatorState::serveOne(const Request &request)
{
    Service::Answer answer;
    std::shared_ptr<Service> answering;
    SignedLogins::Verdict login;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (std::optional<Outcome> fault = serviceSettings.takeFault(request.operation())) {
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
    }
    // The service answers without the lock: a shared one waits for Redis.
    if (answering) {
        const uint64_t beforeSession = answering->session();
        std::optional<std::string> before;
        if (events.wanted())
            before = answering->user();
        answer = answering->answer(request.call, request.due);
        std::lock_guard<std::mutex> lock(mutex);
        if (answering->session() != beforeSession)
            noteSessionEnd(
                beforeSession, std::holds_alternative<LogoutCall>(request.call) ? "logout" : "replaced");
        if (events.wanted())
            recordSessionChange(*answering, request, before, beforeSession, login.expiry);
        if (login.expiry && answer.outcome.success)
            scheduleExpiry(answer.session, *login.expiry);
    }
    if (answer.rest) {
        finishApart(answering, request, std::move(answer.rest));
        return;
    }
    // Queued before the outcome runs, so that the deliveries fall due before
    // any request that the outcome prompts; this thread runs them only after
    // the outcome.
    queueDeliveries(answer, request.id);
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

void EmulatorState::noteSessionEnd(uint64_t endedSession, const char *reason)
{
    if (endedSession != 0)
        lastSessionEnd = reason;
}

void EmulatorState::endSession(const char *reason)
{
    const std::shared_ptr<Service> ending = currentService();
    {
        std::lock_guard<std::mutex> lock(mutex);
        noteSessionEnd(ending->session(), reason);
    }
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

void EmulatorState::postAfterServiceDelay(WorkerPool::Task task, std::chrono::milliseconds extra)
{
    workers.post(kAnswerThread, std::move(task), serviceDelay() + extra);
}

std::chrono::milliseconds EmulatorState::serviceDelay()
{
    std::lock_guard<std::mutex> lock(mutex);
    return serviceSettings.delay();
}

std::shared_ptr<Service> EmulatorState::deliverBatch(
    uint64_t session, const std::vector<Delivery> &batch, uint64_t request)
{
    std::shared_ptr<Service> receiving = currentService();
    if (receiving->session() != session)
        return nullptr;
    if (events.wanted()) {
        const std::string user = receiving->user().value_or(std::string());
        for (const Delivery &message : batch)
            events.write(deliveryEvent(user, message, request));
    }
    return deliverMessagesNow(batch) ? receiving : nullptr;
}

void EmulatorState::deliver(Service::Inbound delivery)
{
    WorkerPool::Task task = [this, delivery = std::move(delivery)] {
        // Left with the service, for the next log-in, unless the observer has
        // returned from the batch.
        if (const std::shared_ptr<Service> receiving = deliverBatch(delivery.session, delivery.batch, 0))
            receiving->acknowledge(delivery);
    };
    const std::chrono::milliseconds delay = serviceDelay();
    // Due now: on the service's thread that read it, in the answer thread's
    // place while that one has nothing to do, rather than waking it.
    if (delay.count() == 0)
        workers.runOrPost(kAnswerThread, std::move(task));
    else
        workers.post(kAnswerThread, std::move(task), delay);
}

void EmulatorState::settingsChanged(const Service &from, const std::map<std::string, std::string> &fields)
{
    if (!g_whole.load())
        return;
    std::lock_guard<std::mutex> lock(mutex);
    if (service.get() == &from)
        serviceSettings.setShared(fields);
}

void EmulatorState::endedElsewhere(uint64_t session, const std::string &user, const std::string &reason)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        noteSessionEnd(session, reason.c_str());
    }
    if (events.wanted())
        events.write(sessionEvent({user, false, reason.c_str(), nullptr, std::nullopt}));
    postAfterServiceDelay([] { deliverKickOfflineNow(); });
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

void EmulatorState::runOutcome(const Request &request, const Outcome &outcome, std::optional<int64_t> reached)
{
    // Only a completion can be a group message, whose event counts the
    // members it reached.
    if (const auto *completion = std::get_if<CompletionRecord>(&request.record))
        runRecord(request, *completion, outcome, reached ? reached : reachedByDefault(request));
    else
        std::visit([&](const auto &record) { runRecord(request, record, outcome); }, request.record);
}

std::optional<int64_t> EmulatorState::reachedByDefault(const Request &request)
{
    const auto *send = std::get_if<SendCall>(&request.call);
    if (!send || send->conversationType != kCnvGroup)
        return std::nullopt;
    std::lock_guard<std::mutex> lock(mutex);
    // An outcome that the service's writes did not give: none of them ran.
    if (requestMode == RequestMode::Service && service && service->countsMembersReached())
        return 0;
    return std::nullopt;
}

namespace {

// Runs the record's error function for a failure; false for a success.
template <typename Callbacks>
bool reportedFailure(const Callbacks *cb, const Outcome &outcome)
{
    if (outcome.success)
        return false;
    if (cb->error)
        cb->error(outcome.code, outcome.description ? outcome.description->c_str() : nullptr, cb->userData);
    return true;
}

} // namespace

// Each writes the outcome's event before the record's function, so that what
// the host does next finds the outcome in the events already.
void EmulatorState::runRecord(const Request &request, const CompletionRecord &record, const Outcome &outcome,
    std::optional<int64_t> reached)
{
    if (events.wanted())
        events.write(outcomeEvent(request, outcome, reached));
    const CompletionCallbacks *cb = record.callbacks;
    if (!reportedFailure(cb, outcome) && cb->success)
        cb->success(cb->userData);
}

void EmulatorState::runRecord(const Request &request, const MemberListRecord &record, const Outcome &outcome)
{
    if (events.wanted())
        events.write(outcomeEvent(request, outcome, std::nullopt));
    const MemberListCallbacks *cb = record.callbacks;
    if (reportedFailure(cb, outcome))
        return;
    // The member handles live for the callback alone.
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
}

void EmulatorState::runRecord(const Request &request, const DownloadRecord &record, const Outcome &given)
{
    FileContent::Bytes bytes;
    std::optional<Outcome> unread;
    if (given.success && !given.fileBytes && record.file) {
        bytes = record.file->load();
        if (bytes.code != 0)
            unread = Outcome::failed(bytes.code, codeDescription(bytes.code));
    }
    const Outcome &outcome = unread ? *unread : given;
    if (events.wanted())
        events.write(outcomeEvent(request, outcome, std::nullopt));
    const FileDownloadCallbacks *cb = record.callbacks;
    if (reportedFailure(cb, outcome) || !cb->success)
        return;
    if (outcome.fileBytes)
        cb->success(
            outcome.fileBytes->data(), static_cast<uint32_t>(outcome.fileBytes->size()), cb->userData);
    else
        cb->success(bytes.data, bytes.size, cb->userData);
}

static_assert(kEmulatorThreads == kApartThread && kApartThread + 1 == WorkerPool::kMaxThreads);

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
    std::vector<std::unique_ptr<ApartRequest>> apart;
    {
        std::lock_guard<std::mutex> lock(m_apartMutex);
        apart.swap(m_apartLeft);
    }
    // Those whose writes were done have their own outcome.
    for (const std::unique_ptr<ApartRequest> &request : apart) {
        if (request->answer)
            runOutcome(request->request, request->answer->outcome, request->answer->reached);
        else
            runOutcome(request->request, failure);
    }
}

} // namespace timemu
