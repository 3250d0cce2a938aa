// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "redis/slot_map.h"

#include "redis/key_slot.h"
#include "redis/redis_reply.h"

#include <hiredis/hiredis.h>

#include <algorithm>

namespace timemu {

// Ranges that are malformed or out of bounds are skipped and the rest still count; the result is
// empty only when no range was usable.
std::optional<SlotMap> SlotMap::fromClusterSlots(const redisReply *reply, const std::string &askedHost)
{
    if (!reply || reply->type != REDIS_REPLY_ARRAY)
        return std::nullopt;
    SlotMap map;
    // Slots that no range names stay at -1, without a master.
    map.m_slotMaster.assign(kClusterSlots, -1);
    bool any = false;
    for (std::size_t i = 0; i < reply->elements; ++i) {
        // [first, last, [host, port, id...], replica...]
        const redisReply *range = reply->element[i];
        if (range->type != REDIS_REPLY_ARRAY || range->elements < 3
            || range->element[2]->type != REDIS_REPLY_ARRAY || range->element[2]->elements < 2)
            continue;
        const long long first = integerOf(range->element[0], -1);
        const long long last = integerOf(range->element[1], -1);
        const redisReply *master = range->element[2];
        NodeAddress address {stringOf(master->element[0]), static_cast<int>(integerOf(master->element[1]))};
        if (address.host.empty() || address.host == "?")
            address.host = askedHost;
        // Tested before indexOf(), so that a refused range adds no master, and before the fill,
        // which relies on both bounds lying inside the table.
        if (first < 0 || last >= kClusterSlots || first > last || address.port <= 0)
            continue;
        const int index = map.indexOf(address);
        // The first three elements are the two bounds and the master, so a range of five elements
        // has 2 replicas. For a master with several ranges the last one's count stays.
        map.m_masters[static_cast<std::size_t>(index)].replicas = static_cast<int>(range->elements - 3);
        // The last slot is inclusive, hence the + 1: a range 0 to 5460 fills 5461 slots.
        std::fill(map.m_slotMaster.begin() + first, map.m_slotMaster.begin() + last + 1, index);
        any = true;
    }
    if (!any)
        return std::nullopt;
    return map;
}

SlotMap SlotMap::single(const NodeAddress &node, int replicas)
{
    SlotMap map;
    map.m_masters.push_back({node, replicas});
    map.m_slotMaster.assign(kClusterSlots, 0);
    return map;
}

// Adds an unknown master with 0 replicas. Entries are never removed or reordered, which keeps the
// indexes in m_slotMaster valid.
int SlotMap::indexOf(const NodeAddress &master)
{
    const auto found = std::find_if(
        m_masters.begin(), m_masters.end(), [&](const Master &known) { return known.address == master; });
    if (found != m_masters.end())
        return static_cast<int>(found - m_masters.begin());
    m_masters.push_back({master, 0});
    return static_cast<int>(m_masters.size() - 1);
}

// The pointer leads into m_masters, so it must not be kept across moved(), which may grow that
// vector. The size test also covers a map that has no slots yet.
const NodeAddress *SlotMap::masterOf(uint16_t slot) const
{
    if (slot >= m_slotMaster.size())
        return nullptr;
    const int index = m_slotMaster[slot];
    return index < 0 ? nullptr : &m_masters[static_cast<std::size_t>(index)].address;
}

const NodeAddress *SlotMap::anyMaster() const
{
    // Searched by slot and not in m_masters, where a master stays listed after moved() has taken
    // its last slot.
    const auto served
        = std::find_if(m_slotMaster.begin(), m_slotMaster.end(), [](int index) { return index >= 0; });
    return served == m_slotMaster.end() ? nullptr : &m_masters[static_cast<std::size_t>(*served)].address;
}

std::vector<NodeAddress> SlotMap::masters() const
{
    // Marking by index first gives each master once, however many slots it serves, and drops those
    // left with none.
    std::vector<bool> serving(m_masters.size(), false);
    for (const int index : m_slotMaster) {
        if (index >= 0)
            serving[static_cast<std::size_t>(index)] = true;
    }
    std::vector<NodeAddress> out;
    for (std::size_t i = 0; i < m_masters.size(); ++i) {
        if (serving[i])
            out.push_back(m_masters[i].address);
    }
    return out;
}

int SlotMap::replicasOf(const NodeAddress &master) const
{
    for (const Master &known : m_masters) {
        if (known.address == master)
            return known.replicas;
    }
    // An unlisted master gives 0, the same as one known only through moved().
    return 0;
}

void SlotMap::moved(uint16_t slot, const NodeAddress &master)
{
    // A default-built map has an empty table; it gets its full size here, or the slot would fail
    // the bounds test below and be lost.
    if (m_slotMaster.empty())
        m_slotMaster.assign(kClusterSlots, -1);
    if (slot < m_slotMaster.size())
        m_slotMaster[slot] = indexOf(master);
}

} // namespace timemu
