// The message observer: received messages become signals.
#pragma once

#include <tim.h>

namespace quorvel {

void onNewMessages(TIMMessageHandle *messages, uint32_t count, void *userData);

} // namespace quorvel
