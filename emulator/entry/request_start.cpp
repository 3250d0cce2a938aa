// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "entry/request_start.h"

namespace timemu {

int startRequest(const JournalLine &line, Request request, bool served)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().record(line);
    int status = 0;
    // Checked after the line is recorded and before the arguments, so a refused call still shows
    // in the journal, and a call with bad arguments uses up a refusal too.
    if (state().takeRefusal(request.operation(), &status))
        return status;
    if (!served || !request.hasCallbacks())
        return kStatusBadArgument;
    state().addRequest(std::move(request));
    return 0;
}

} // namespace timemu
