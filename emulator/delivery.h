// Calling the registered observers at once, on the calling thread. Lock not
// held.
#pragma once

#include "tim_emulator.h"

namespace timemu {

// False when no message observer took the batch.
bool deliverMessagesNow(const std::vector<Message> &batch);
void deliverKickOfflineNow();

} // namespace timemu
