// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Set-up and observer registration.
#include "core/emulator_state.h"

using namespace timemu;

namespace {

// Journals a call that changes no other state. It takes the state mutex itself, and std::mutex is
// not recursive, so a caller must not already hold it.
void recordPlain(const char *operation)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().record(JournalLine(operation));
}

// The slot is a pointer to a member of EmulatorState, so one body serves observers of different
// types. The journal line and the new pointer go in under one lock, so the journal's order matches
// the order in which registrations took effect. The pointer is stored as given, and null empties
// the slot.
template <typename Record>
void registerObserver(
    const char *operation, const char *type, Record *record, const Record *EmulatorState::*slot)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().record(JournalLine(operation).record(record, type));
    state().*slot = record;
}

} // namespace

extern "C" {

int TIMInit(void)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().record(JournalLine("TIMInit"));
    return 0;
}

// The mutex is held for the journal line alone, so this thread does not own it during the
// teardown. What is still pending is failed last, once both stop calls have returned.
int TIMUninit(void)
{
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().record(JournalLine("TIMUninit"));
    }
    state().endSession("shutdown");
    state().expiries.stop();
    state().workers.stop();
    state().failAllPending(kCodeShutDown);
    return 0;
}

void TIMSetPath(const char *path)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().record(JournalLine("TIMSetPath").bytes(path));
    // A null path is stored as an empty one. The journal line above got the pointer itself, so it
    // can still tell the two apart.
    state().path = path ? path : "";
}

void TIMSetMode(int32_t mode)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().record(JournalLine("TIMSetMode").number(mode));
    state().mode = mode;
}

// Even this read adds a journal line, under the same lock as the value it returns.
int32_t TIMMode(void)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().record(JournalLine("TIMMode"));
    return state().mode;
}

void TIMDisableStorage(void)
{
    recordPlain("TIMDisableStorage");
}

void TIMDisableRecentContact(void)
{
    recordPlain("TIMDisableRecentContact");
}

void TIMDisableRecentContactNotify(void)
{
    recordPlain("TIMDisableRecentContactNotify");
}

void TIMEnableGroupAssistantStorage(void)
{
    recordPlain("TIMEnableGroupAssistantStorage");
}

void TIMSetMessageCallBack(MessageObserver *observer)
{
    registerObserver("TIMSetMessageCallBack", "MessageObserver", observer, &EmulatorState::messageObserver);
}

void TIMSetConnCallBack(ConnectionObserver *observer)
{
    registerObserver(
        "TIMSetConnCallBack", "ConnectionObserver", observer, &EmulatorState::connectionObserver);
}

void TIMSetKickOfflineCallBack(KickOfflineObserver *observer)
{
    registerObserver(
        "TIMSetKickOfflineCallBack", "KickOfflineObserver", observer, &EmulatorState::kickOfflineObserver);
}

void TIMSetGroupAssistantCallBack(GroupObserver *observer)
{
    registerObserver(
        "TIMSetGroupAssistantCallBack", "GroupObserver", observer, &EmulatorState::groupObserver);
}

} // extern "C"
