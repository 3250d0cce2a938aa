// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The common start of every asynchronous request: journal, refusal, pending.
#pragma once

#include "core/emulator_state.h"

namespace timemu {

// Records the line, then keeps a request pending unless the call is refused,
// its record has no callbacks, or the call is not to be served (a handle
// that is not live). Returns the call's status.
int startRequest(const JournalLine &line, Request request, bool served = true);

inline int startCompletionRequest(
    const JournalLine &line, const CompletionCallbacks *completion, ServiceCall call)
{
    Request request;
    request.call = std::move(call);
    request.record = CompletionRecord {completion};
    return startRequest(line, std::move(request));
}

} // namespace timemu
