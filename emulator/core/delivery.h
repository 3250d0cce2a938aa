// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Calling the registered observers at once, on the calling thread. Lock not
// held.
#pragma once

#include "service/service_calls.h"
#include <tim_emulator.h>

namespace timemu {

// False when no message observer took the batch.
bool deliverMessagesNow(const std::vector<Delivery> &batch);
// A batch of messages whose files are in memory, as the service delivers it.
std::vector<Delivery> deliveriesOf(const std::vector<Message> &batch);
void deliverKickOfflineNow();

} // namespace timemu
