// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// How many replicas are linked to each master, as the master's own ROLE
// lists them. CLUSTER SLOTS lists a replica only once it has gossiped its
// first offset, seconds after it linked; ROLE lists it as soon as it is
// online. One thread asks every master now and then and records what it
// said; the routers of others read it, so that their writes wait for a
// replica from when it links, at no cost of their own.
#pragma once

#include "redis/slot_map.h"

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

struct redisReply;

namespace timemu {

// The replicas online in a ROLE reply; none for a reply that is not a master's.
std::optional<int> linkedReplicasOf(const redisReply *role);

class ReplicaLinks
{
public:
    void record(const NodeAddress &master, int replicas);
    // None while that master was not asked.
    std::optional<int> of(const NodeAddress &master) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<NodeAddress, int>> m_linked;
};

} // namespace timemu
