// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The journal line of a call that names a handle first.
#pragma once

#include "core/emulator_state.h"

namespace timemu {

// The operation, then the handle by its serial. Lock held.
inline JournalLine handleLine(const char *operation, const void *handle)
{
    return JournalLine(operation).handle(handle, state().handles);
}

} // namespace timemu
