// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Which node serves each of a Redis Cluster's slots: its masters, each with
// its replicas, as CLUSTER SLOTS lists them, and kept up to date between two
// such lists by MOVED. One Redis without cluster support is a map whose one
// master serves every slot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct redisReply;

namespace timemu {

struct NodeAddress {
    std::string host;
    int port = 0;

    bool operator==(const NodeAddress &other) const { return port == other.port && host == other.host; }
    bool operator!=(const NodeAddress &other) const { return !(*this == other); }
};

class SlotMap
{
public:
    // The map that a CLUSTER SLOTS reply gives; nothing when it names no
    // slot. A node listed without a host ("" or "?") is the asked one's.
    static std::optional<SlotMap> fromClusterSlots(const redisReply *reply, const std::string &askedHost);
    // One Redis, with the replicas that its ROLE lists.
    static SlotMap single(const NodeAddress &node, int replicas);

    // Null when no node serves the slot now.
    const NodeAddress *masterOf(uint16_t slot) const;
    // A master that serves some slot, for a command without a key.
    const NodeAddress *anyMaster() const;
    // Every master that serves a slot, each once, in the order listed.
    std::vector<NodeAddress> masters() const;
    // How many replicas the master had when it was listed.
    int replicasOf(const NodeAddress &master) const;

    // MOVED: the slot is the master's from now on.
    void moved(uint16_t slot, const NodeAddress &master);

private:
    int indexOf(const NodeAddress &master);

    struct Master {
        NodeAddress address;
        int replicas = 0;
    };
    std::vector<Master> m_masters;
    std::vector<int> m_slotMaster; // index into m_masters by slot, -1 for none
};

} // namespace timemu
