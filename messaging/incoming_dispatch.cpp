#include "incoming_dispatch.h"

namespace quorvel {

void onNewMessages(TIMMessageHandle *, uint32_t, void *)
{
    // Received messages are not dispatched yet.
}

} // namespace quorvel
