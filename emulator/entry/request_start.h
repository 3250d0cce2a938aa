// The common start of every asynchronous request: journal, refusal, pending.
#pragma once

#include "core/emulator_state.h"

namespace timemu {

// Records the line, then keeps a request pending unless the call is refused
// or has no record. Returns the call's status.
int startRequest(const JournalLine &line, Request request, bool hasRecord);

inline int startCompletionRequest(
    const JournalLine &line, const char *operation, const CompletionCallbacks *completion, ServiceCall call)
{
    Request request;
    request.operation = operation;
    request.kind = Request::Kind::Completion;
    request.completion = completion;
    request.call = std::move(call);
    return startRequest(line, std::move(request), completion != nullptr);
}

} // namespace timemu
