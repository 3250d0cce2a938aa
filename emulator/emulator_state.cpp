/*
 * Holds the emulator's one shared state and carries each request from its start to its callbacks.
 * addRequest keeps a request in pending under a new id and, by requestMode, leaves it there or
 * posts its answer to the kAnswerThread worker. The answer takes the request out with the mutex
 * held, then runOutcome calls the host with the mutex released, since callbacks may call entry
 * functions that lock it. Taking removes the request, so whichever of a worker and failAllPending
 * comes first answers it, and the other finds nothing. record, takeRefusal, addRequest and
 * takeRequest take no lock themselves and rely on the caller's.
 */
#include "emulator_state.h"

#include "delivery.h"

#include <cstdlib>

namespace timemu {

namespace {
// Constructed when libtim is loaded, so it outlives every static of the
// libraries that link it, the facade included.
EmulatorState g_state;
} // namespace

EmulatorState &state()
{
    return g_state;
}

EmulatorState::EmulatorState()
{
    // An unset or empty variable opens no file. Append mode keeps the lines of earlier runs.
    if (const char *file = std::getenv("QUORVEL_EMULATOR_JOURNAL"); file && *file)
        m_journalFile = std::fopen(file, "a");
}

EmulatorState::~EmulatorState()
{
    // Requests still pending here were never shut down with TIMUninit; their
    // records may lie in a library that is already unloaded, so none is run.
    workers.stop();
    // Closed only after the workers stop, because a host callback on a worker can call an entry
    // function that records a line.
    if (m_journalFile)
        std::fclose(m_journalFile);
}

void EmulatorState::record(const JournalLine &line)
{
    if (journalEnabled)
        journal.push_back(line.text());
    if (m_journalFile) {
        std::fputs(line.text().c_str(), m_journalFile);
        std::fputc('\n', m_journalFile);
        // Flushed line by line, so that the journal is complete up to the last call even if the
        // process then crashes.
        std::fflush(m_journalFile);
    }
}

bool EmulatorState::takeRefusal(const std::string &operation, int *status)
{
    auto it = refusals.find(operation);
    if (it == refusals.end())
        return false;
    *status = it->second;
    // An entry refuses one call and is then used up.
    refusals.erase(it);
    return true;
}

uint64_t EmulatorState::addRequest(Request request)
{
    request.id = ++lastRequestId;
    const uint64_t id = request.id;
    // Copied before the move on the next line empties the request; Service mode still needs it to
    // look up the delay.
    const std::string operation = request.operation;
    pending.emplace(id, std::move(request));
    switch (requestMode) {
    case RequestMode::Manual:
        break;
    case RequestMode::Automatic:
        workers.post(
            kAnswerThread,
            [this, id] {
                Request taken;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    // The request may have been taken since this task was queued, for example by
                    // failAllPending; then there is nothing left to answer.
                    if (!takeRequest(id, &taken))
                        return;
                }
                runOutcome(taken, Outcome::succeeded());
            },
            automaticDelay);
        break;
    case RequestMode::Service:
        workers.post(
            kAnswerThread, [this, id] { serve(id); }, serviceSettings.delayFor(operation));
        break;
    }
    return id;
}

void EmulatorState::serve(uint64_t id)
{
    Request request;
    Service::Answer answer;
    std::chrono::milliseconds deliveryDelay {};
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!takeRequest(id, &request))
            return;
        // A fault takes the place of the service's answer: service.answer is not called, so the
        // service never sees the request.
        if (std::optional<Outcome> fault = serviceSettings.takeFault(request.operation))
            answer.outcome = std::move(*fault);
        else
            answer = service.answer(request.call);
        deliveryDelay = serviceSettings.delay();
    }
    // Queued before the outcome runs, so that the deliveries fall due before
    // any request that the outcome prompts; this thread runs them only after
    // the outcome.
    if (!answer.deliveries.empty()) {
        workers.post(
            kAnswerThread,
            [this, batch = std::move(answer.deliveries), session = answer.session] {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    // If the session changed during the delay, the batch belongs to an earlier one
                    // and is dropped.
                    if (service.session() != session)
                        return;
                }
                deliverMessagesNow(batch);
            },
            deliveryDelay);
    }
    runOutcome(request, answer.outcome);
}

bool EmulatorState::takeRequest(uint64_t id, Request *out)
{
    // Id 0 asks for the oldest request: the map is ordered by id and ids only grow, so with 3 and
    // 5 pending it takes 3.
    auto it = id == 0 ? pending.begin() : pending.find(id);
    if (it == pending.end())
        return false;
    *out = std::move(it->second);
    pending.erase(it);
    return true;
}

void EmulatorState::runOutcome(const Request &request, const Outcome &outcome)
{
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
        // The member handles exist only for the length of the success callback. They are created
        // and destroyed under the lock, but the callback between runs without it, so that it can
        // read them with GetGroupMemberID, which locks the same mutex.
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
        if (outcome.success) {
            // Bytes set in the outcome win over those the request carries. Either way the callback
            // gets a pointer into a string owned here, not a copy.
            const std::string &bytes = outcome.fileBytes ? *outcome.fileBytes : request.fileBytes;
            if (cb->success)
                cb->success(bytes.data(), static_cast<uint32_t>(bytes.size()), cb->userData);
        } else if (cb->error) {
            cb->error(outcome.code, description, cb->userData);
        }
        break;
    }
    }
}

void EmulatorState::dispatch(Thread on, WorkerPool::Task task)
{
    if (on.emulator)
        workers.post(on.index, std::move(task));
    else
        task();
}

void EmulatorState::failAllPending(int32_t code, const char *description)
{
    std::map<uint64_t, Request> left;
    {
        // Swapped out whole, so that the callbacks run unlocked and a request they start lands in
        // the emptied map. With 3 and 5 pending, both fail in that order; a request 6 started by
        // the callback of 3 stays pending.
        std::lock_guard<std::mutex> lock(mutex);
        left.swap(pending);
    }
    const Outcome failure = Outcome::failed(code, std::string(description));
    for (auto &[id, request] : left)
        runOutcome(request, failure);
}

} // namespace timemu
