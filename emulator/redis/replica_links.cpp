// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "redis/replica_links.h"

#include "redis/redis_reply.h"

#include <hiredis/hiredis.h>

#include <algorithm>

namespace timemu {

// The count is the length of the third element: a master with two replica entries gives 2 and one
// with none gives 0, which is not the same as nullopt. The element count is tested before anything
// is indexed.
std::optional<int> linkedReplicasOf(const redisReply *role)
{
    // ["master", offset, [[host, port, offset], ...]]
    if (!role || role->type != REDIS_REPLY_ARRAY || role->elements < 3
        || stringOf(role->element[0]) != "master" || role->element[2]->type != REDIS_REPLY_ARRAY)
        return std::nullopt;
    return static_cast<int>(role->element[2]->elements);
}

void ReplicaLinks::record(const NodeAddress &master, int replicas)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The search and the append share one lock, so a master gets a single entry and a later count
    // replaces the earlier one.
    const auto known = std::find_if(
        m_linked.begin(), m_linked.end(), [&](const auto &entry) { return entry.first == master; });
    if (known != m_linked.end())
        known->second = replicas;
    else
        m_linked.emplace_back(master, replicas);
}

std::optional<int> ReplicaLinks::of(const NodeAddress &master) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto known = std::find_if(
        m_linked.begin(), m_linked.end(), [&](const auto &entry) { return entry.first == master; });
    if (known == m_linked.end())
        return std::nullopt;
    // Copied out while the lock is held, since record() may overwrite or move the entry.
    return known->second;
}

} // namespace timemu
