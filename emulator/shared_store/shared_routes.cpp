// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "shared_store/shared_routes.h"

#include <string_view>

namespace timemu {

namespace {
constexpr std::string_view kEcho = "echo";
} // namespace

PeerRoute peerRoute(const std::string &user, const std::string &peer)
{
    // From "ann" to "bob", bob's inbox gets it under the peer "ann"; from "ann" to "echo", ann's
    // own inbox gets it under "echo".
    if (peer == kEcho)
        return {user, peer};
    return {peer, user};
}

std::vector<std::string_view> groupReceivers(
    std::string_view user, const std::vector<std::string_view> &members)
{
    const bool userIsEcho = user == kEcho;
    std::vector<std::string_view> receivers;
    receivers.reserve(members.size());
    for (const std::string_view member : members) {
        // Tested before the sender is left out, so that "echo" as the sender gets no answer from
        // itself. From "ann" among ann, bob and echo, the receivers are bob, then ann.
        if (member == kEcho) {
            if (!userIsEcho)
                receivers.push_back(user);
        } else if (member != user) {
            receivers.push_back(member);
        }
    }
    return receivers;
}

} // namespace timemu
