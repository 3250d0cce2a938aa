// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "redis/shared_routes.h"

namespace timemu {

namespace {
constexpr char kEcho[] = "echo";
} // namespace

PeerRoute peerRoute(const std::string &user, const std::string &peer)
{
    // Echo turns the pair round: ann to bob gives {bob, ann}, but ann to echo gives {ann, echo}.
    if (peer == kEcho)
        return {user, peer};
    return {peer, user};
}

std::vector<std::string> groupReceivers(const std::string &user, const std::vector<std::string> &members)
{
    std::vector<std::string> receivers;
    for (const std::string &member : members) {
        // Echo's place goes to the sender: ann writing to ann, echo and bob gives ann, bob.
        // Without echo the sender gets no copy.
        if (member == kEcho && user != kEcho)
            receivers.push_back(user);
        else if (member != user && member != kEcho)
            receivers.push_back(member);
    }
    return receivers;
}

} // namespace timemu
