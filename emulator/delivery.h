// Calling the registered observers at once, on the calling thread. Lock not
// held.
#pragma once

#include "service_calls.h"
#include "tim_emulator.h"

namespace timemu {

void deliverMessagesNow(const std::vector<Delivery> &batch);
void deliverKickOfflineNow();

} // namespace timemu
