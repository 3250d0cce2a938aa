// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The completion record of a log-in: the generic success function, and an
// error function that first names the thread the SDK reported on.
#pragma once

#include "request_kinds.h"
#include "result_reporting.h"

#include <tim.h>

#include <cstdint>

namespace quorvel {

void loginError(int32_t code, const char *description, void *userData);

inline constexpr CompletionCallbacks loginCompletion {&genericSuccess<kKindLogin>, &loginError, nullptr};

} // namespace quorvel
