// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Log-in and log-out requests.
#include "core/emulator_state.h"

#include "entry/request_start.h"

using namespace timemu;

namespace {

// A null record gives a bare null, which keeps it apart in the journal from a record whose fields
// are missing.
std::string userInfoText(const UserInfo *user)
{
    if (!user)
        return "null";
    return "@UserInfo{" + quoteText(user->accountType) + ' ' + quoteText(user->appIdAt3rd) + ' '
        + quoteText(user->identifier) + '}';
}

} // namespace

extern "C" {

int TIMLogin(
    int32_t appId, const UserInfo *user, const char *signature, const CompletionCallbacks *completion)
{
    JournalLine line(LoginCall::kOperation);
    line.number(appId).raw(userInfoText(user)).hidden(signature).record(completion, "CompletionCallbacks");
    LoginCall call;
    // A null user, identifier or signature leaves its field as constructed and does not stop the
    // call here. The host's texts are copied into the call, because the request outlives this
    // function.
    if (user && user->identifier)
        call.identifier = user->identifier;
    if (signature)
        call.signature = signature;
    // The status tells only whether the request was started; its outcome comes through completion.
    return startCompletionRequest(line, completion, std::move(call));
}

int TIMLogout(const CompletionCallbacks *completion)
{
    JournalLine line(LogoutCall::kOperation);
    line.record(completion, "CompletionCallbacks");
    return startCompletionRequest(line, completion, LogoutCall {});
}

} // extern "C"
