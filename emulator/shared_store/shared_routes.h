// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Where the shared service puts a message: into whose inbox, under which
// peer. The service and quorvel-emulator's send and gsend route alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace timemu {

struct PeerRoute {
    std::string receiver; // whose inbox
    std::string peer; // the conversation's peer as the receiver reads it
};

// A message from user to peer: the peer gets it from the user; "echo"
// answers the user with it; to oneself it comes back.
PeerRoute peerRoute(const std::string &user, const std::string &peer);

// The inboxes of a group message from user, a member: every other member's;
// "echo" among them answers the user in the group. The views are of user
// and members.
std::vector<std::string_view> groupReceivers(
    std::string_view user, const std::vector<std::string_view> &members);

} // namespace timemu
