// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The shared service's Redis as one, be it a single Redis or a Redis Cluster.
// At its first connection the router asks a seed node for CLUSTER SLOTS: a
// Redis without cluster support is used as it is; a cluster gets a map from
// slot to node, and every command goes to the node of its key. MOVED updates
// the map (and refreshes it), ASK is followed with ASKING, TRYAGAIN and
// CLUSTERDOWN are retried for a while. A node that cannot be reached fails
// its command at once and has the map asked again, so that traffic goes on
// by itself once a replica has taken over. One connection per node in use.
// Not thread-safe, except interrupt().
#pragma once

#include "redis/redis_connection.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace timemu {

class RedisRouter
{
    struct Node;

public:
    // How long a command waits for the cluster to be ready again (TRYAGAIN,
    // CLUSTERDOWN) before it fails.
    static constexpr std::chrono::milliseconds kPatience {1500};

    RedisRouter(RedisEndpoint endpoint, RedisConnection::Timeouts timeouts);
    ~RedisRouter();
    RedisRouter(const RedisRouter &) = delete;
    RedisRouter &operator=(const RedisRouter &) = delete;

    // Runs on every new connection to any node. A node that does not hold
    // the hook's keys answers it with a redirection (see isClusterState).
    void setConnectHook(RedisConnection::ConnectHook hook) { m_connectHook = std::move(hook); }
    void setNoticeHook(RedisNoticeHook hook) { m_noticeHook = std::move(hook); }
    // How many replicas waitForReplicas() waits for; none: 1 on a master
    // that has replicas, 0 on one without.
    void setReplicasToWait(std::optional<int> replicas) { m_replicasToWait = replicas; }

    // One command, on the node of its key (a script's first key, XREAD's
    // first stream); a command without a key goes to any node.
    RedisReply run(const RedisArguments &arguments);
    RedisReply run(const RedisArguments &arguments, Deadline deadline);
    RedisReply runBlocking(const RedisArguments &arguments, std::chrono::milliseconds block);
    RedisReply script(const RedisScript &script, const RedisArguments &keys, const RedisArguments &arguments);
    RedisReply script(const RedisScript &script, const RedisArguments &keys, const RedisArguments &arguments,
        Deadline deadline);
    RedisReply scriptUntil(const RedisScript &script, const RedisArguments &keys,
        const RedisArguments &arguments, Deadline effectBy, Deadline deadline);
    // The same script for many key lists (each in one slot), one round trip
    // per node: a reply for each, null where none came.
    std::vector<RedisReply> scriptEachUntil(const RedisScript &script,
        const std::vector<RedisArguments> &keys, const RedisArguments &arguments, Deadline effectBy,
        Deadline deadline);
    // Several commands, one pipeline per node; empty unless every reply came.
    std::vector<RedisReply> pipeline(const std::vector<RedisArguments> &commands);
    std::vector<RedisReply> pipeline(const std::vector<RedisArguments> &commands, Deadline deadline);
    // Waits until the replicas wanted (see setReplicasToWait) have every
    // write so far on the masters of the keys, one WAIT per master; false
    // when they do not by deadline.
    bool waitForReplicas(const std::vector<std::string_view> &keys, Deadline deadline);

    // Runs on each master in turn (a single Redis: on it); false once one fails.
    bool forEachMaster(const std::function<bool(RedisConnection &)> &visit);

    // Makes the commands that other threads wait on fail at once, and every
    // later one: for stopping those threads.
    void interrupt();

private:
    enum class Mode { Unknown, Single, Cluster };

    bool discover();
    bool refresh();
    bool readSlots(const redisReply *slots, const std::string &askedHost);
    Node &nodeAt(const std::string &host, int port);
    int indexOf(const Node &node) const;
    Node *nodeForSlot(std::optional<uint16_t> slot);
    int replicasToWait(const Node &node) const;
    Deadline defaultDeadline() const;
    // Sends through send() to the slot's node, following the cluster.
    RedisReply routed(std::optional<uint16_t> slot, Deadline deadline,
        const std::function<RedisReply(RedisConnection &connection)> &send);

    const RedisEndpoint m_endpoint;
    const RedisConnection::Timeouts m_timeouts;
    RedisConnection::ConnectHook m_connectHook;
    RedisNoticeHook m_noticeHook;
    std::optional<int> m_replicasToWait;
    Mode m_mode = Mode::Unknown;
    std::vector<int> m_slotNodes; // node index by slot, -1 when no node serves it
    std::chrono::steady_clock::time_point m_refreshedAt {};
    bool m_stale = false; // a node did not answer: ask for the map first
    Deadline m_deadline {}; // of the command being routed, for the map's own exchanges

    std::mutex m_nodesMutex; // guards m_nodes against interrupt()
    std::vector<std::unique_ptr<Node>> m_nodes;
    std::atomic<bool> m_interrupted {false};
};

// A reply that says the key lives elsewhere or that the cluster cannot
// serve it now: MOVED, ASK, TRYAGAIN, CLUSTERDOWN.
bool isClusterState(const redisReply *reply);

// The slot of a command's key, when it has one.
std::optional<uint16_t> commandSlot(const RedisArguments &arguments);

} // namespace timemu
