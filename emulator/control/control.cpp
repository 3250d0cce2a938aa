// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The control interface: journal, handles, requests and reset.
#include "core/emulator_state.h"

#include <utility>

namespace timemu {

namespace {

template <typename T>
T locked(T EmulatorState::*member)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().*member;
}

} // namespace

std::vector<std::string> journal()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return {state().journal.begin(), state().journal.end()};
}

void clearJournal()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().journal.clear();
}

void setJournalEnabled(bool enabled)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().enableJournal(enabled);
}

std::vector<std::string> liveHandles()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().handles.liveHostHandles();
}

const MessageObserver *messageObserver()
{
    return locked(&EmulatorState::messageObserver);
}

const ConnectionObserver *connectionObserver()
{
    return locked(&EmulatorState::connectionObserver);
}

const KickOfflineObserver *kickOfflineObserver()
{
    return locked(&EmulatorState::kickOfflineObserver);
}

const GroupObserver *groupObserver()
{
    return locked(&EmulatorState::groupObserver);
}

bool waitIdle()
{
    return state().workers.waitIdle();
}

void setClockMode(ClockMode mode)
{
    state().workers.setManualClock(mode == ClockMode::Manual);
}

ClockMode clockMode()
{
    return state().workers.manualClock() ? ClockMode::Manual : ClockMode::Real;
}

bool advanceClock(std::chrono::milliseconds step)
{
    if (step.count() < 0 || step > kMaxDelay)
        return false;
    return state().workers.advance(step);
}

void setRequestMode(RequestMode mode)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().requestMode = mode;
}

RequestMode requestMode()
{
    return locked(&EmulatorState::requestMode);
}

bool setAutomaticDelay(std::chrono::milliseconds delay)
{
    if (!isValidDelay(delay))
        return false;
    std::lock_guard<std::mutex> lock(state().mutex);
    state().automaticDelay = delay;
    return true;
}

std::vector<PendingRequest> pendingRequests()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    std::vector<PendingRequest> out;
    for (const auto &[id, entry] : state().pending) {
        if (!entry->isClaimed())
            out.push_back({id, entry->operation, entry->target});
    }
    return out;
}

bool complete(uint64_t id, const Outcome &outcome, Thread on)
{
    if (!isValidThread(on))
        return false;
    PendingHandle entry;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        entry = state().findPending(id);
        if (!entry)
            return false;
    }
    // Claimed only when it runs, so a request whose task is dropped stays
    // pending and still gets its outcome from TIMUninit or reset(). The
    // outcome is copied into a member of its own: a plain capture would be
    // const, and the task could not be moved without copying it again.
    return state().dispatch(on, [entry, outcome = outcome] {
        if (entry->claim())
            state().runOutcome(entry->takeRequest(), outcome);
    });
}

bool completeNext(const Outcome &outcome, Thread on)
{
    return complete(0, outcome, on);
}

std::size_t completeAll(const Outcome &outcome, Thread on)
{
    std::size_t count = 0;
    for (const PendingRequest &request : pendingRequests())
        count += complete(request.id, outcome, on) ? 1 : 0;
    return count;
}

bool refuseNextCall(const std::string &operation, int status)
{
    if (status == 0 || !isRequestOperation(operation))
        return false;
    std::lock_guard<std::mutex> lock(state().mutex);
    state().refusals[operation] = status;
    return true;
}

void reset()
{
    state().expiries.stop();
    state().workers.stop();
    state().workers.setManualClock(false);
    state().failAllPending(kCodeReset);
    // The environment may name another service now; a shared one's reset
    // empties its namespace.
    state().endSession("reset");
    std::shared_ptr<Service> service = serviceFromEnvironment(state());
    service->reset();
    state().resetToStart(std::move(service));
}

} // namespace timemu
