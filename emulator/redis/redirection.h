// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A cluster's answer that a key lives elsewhere, and what the client does
// about it: after MOVED the slot is the named node's for good; after ASK
// the one command goes there once, right after an ASKING.
#pragma once

#include "redis/slot_map.h"

#include <optional>
#include <string>
#include <string_view>

struct redisReply;

namespace timemu {

struct Redirection {
    enum class Kind { Moved, Ask };
    Kind kind = Kind::Moved;
    uint16_t slot = 0;
    NodeAddress node;

    // ASKING goes first on the target's connection.
    bool needsAsking() const { return kind == Kind::Ask; }
    // The slot map learns the slot's new master.
    bool movesSlot() const { return kind == Kind::Moved; }
};

// "MOVED 3999 127.0.0.1:6381" or "ASK 3999 127.0.0.1:6381"; a node named
// ":6381" is on the asked node's host. Nothing for any other text.
std::optional<Redirection> parseRedirection(std::string_view error, const std::string &askedHost);
std::optional<Redirection> redirectionOf(const redisReply *reply, const std::string &askedHost);

// A reply that says the key lives elsewhere or that the cluster cannot
// serve it now: MOVED, ASK, TRYAGAIN, CLUSTERDOWN.
bool isClusterState(const redisReply *reply);
// TRYAGAIN (a command's keys on both sides of a migration) or CLUSTERDOWN
// (a failover under way): worth sending again a moment later.
bool isPassingClusterState(const redisReply *reply);

} // namespace timemu
