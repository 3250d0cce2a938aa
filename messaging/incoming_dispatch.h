// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The message observer: received messages become signals.
#pragma once

#include <tim.h>

namespace quorvel {

void onNewMessages(TIMMessageHandle *messages, uint32_t count, void *userData);

} // namespace quorvel
