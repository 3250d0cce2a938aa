// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The shared service's Redis as one, be it a single Redis or a Redis Cluster:
// the type that the rest of the emulator holds. At its first connection the
// router asks a seed node for CLUSTER SLOTS: a Redis without cluster support
// (or that refuses the question) is used as it is; a cluster gets a SlotMap,
// and every command goes to the node of its key. MOVED updates the map, ASK
// is followed with ASKING, TRYAGAIN and CLUSTERDOWN are retried for a while.
// A node that cannot be reached fails its command at once and has the map
// asked again, so that traffic goes on by itself once a replica has taken
// over. Whatever asks for the map, it is asked at most once a
// RefreshLimit::kInterval. A single Redis that answers MOVED is asked again
// whether it is a cluster; while it is not, the command fails with the
// redirection. One connection per node in use. Whether a write waits for a
// replica is the master's own ROLE's word (see ReplicaLinks), so that a
// replica that links after the map was read is waited for too. A node told
// unreachable whose slots a replica took over is told back. It has a
// connection's verbs (RedisVerbs) and decides only where each request goes.
// Not thread-safe, except interrupt().
#pragma once

#include "redis/redirection.h"
#include "redis/redis_connection.h"
#include "redis/refresh_limit.h"
#include "redis/replica_links.h"
#include "redis/slot_map.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace timemu {

class RedisRouter : public RedisVerbs<RedisRouter>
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

    // Goes with every new connection to any node. A node that does not hold
    // the hook's keys answers it with a redirection (see isClusterState).
    void setConnectHook(RedisConnection::ConnectHook hook) { m_connectHook = std::move(hook); }
    void setNoticeHook(RedisNoticeHook hook) { m_noticeHook = std::move(hook); }
    // How many replicas waitForReplicas() waits for; none: 1 on a master
    // that has a linked replica, 0 on one without.
    void setReplicasToWait(std::optional<int> replicas) { m_replicasToWait = replicas; }
    // What another thread learns of the masters' replicas, newer than what
    // a connection found when it was made.
    void setReplicaLinks(std::shared_ptr<const ReplicaLinks> links) { m_replicaLinks = std::move(links); }

    // Waits until the replicas wanted (see setReplicasToWait) have every
    // write so far on the masters of the keys, one WAIT per master; false
    // when they do not by deadline.
    bool waitForReplicas(const std::vector<std::string_view> &keys, Deadline deadline);

    // Whether the Redis is a cluster, as its first connection found (made
    // now when there is none yet); false also when it cannot be reached.
    bool isCluster();

    // Runs on each master in turn (a single Redis: on it); false once one fails.
    bool forEachMaster(const std::function<bool(RedisConnection &)> &visit);

    // See RedisConnection::reconnect, for every node.
    void reconnect();

    // Makes the commands that other threads wait on fail at once, and every
    // later one: for stopping those threads.
    void interrupt();

private:
    friend class RedisVerbs<RedisRouter>;
    enum class Mode { Unknown, Single, Cluster };
    // asking: the command goes where an ASK sent it, right after an ASKING.
    using Send = std::function<RedisReply(RedisConnection &connection, bool asking)>;
    // Where a command goes next, and whether ASKING goes before it.
    struct Attempt {
        Node *node = nullptr;
        bool asking = false;
    };
    // What one attempt's reply leads to.
    struct Step {
        enum class Action { Done, Follow, Wait };
        Action action = Action::Done;
        Attempt next;
    };

    // The verbs: a request on the node of its slot (RedisRequest::slot), a
    // pipeline per node, a script's calls in one round trip per node.
    RedisReply perform(const RedisRequest &request, Deadline deadline);
    std::vector<RedisReply> performAll(const std::vector<RedisArguments> &commands, Deadline deadline);
    std::vector<RedisReply> performEach(const RedisScript &script,
        const std::vector<const ScriptCall *> &calls, const RedisArguments &shared, Deadline effectBy,
        Deadline deadline);

    bool discover();
    // What a first connection's CLUSTER SLOTS told: a cluster's map, or
    // none for a single Redis; taken up once its exchange is over, since
    // taking it may replace connections.
    struct LearntMode {
        NodeAddress from;
        std::optional<SlotMap> cluster;
    };
    static std::optional<LearntMode> modeOf(const NodeAddress &node, const RedisReply &slots);
    void takeLearntMode();
    bool refreshWithinLimit();
    bool askForSlots(Node &node);
    std::unique_ptr<RedisConnection> connectionTo(const NodeAddress &address);
    Node &nodeAt(const NodeAddress &address);
    Node *nodeForSlot(std::optional<uint16_t> slot);
    void noteOfNode(const NodeAddress &node, const RedisEndpoint &endpoint, const RedisNotice &notice);
    void afterMapChange();
    int replicasToWait(const Node &node) const;
    Deadline defaultDeadline() const;

    // routed()'s steps.
    RedisReply routed(std::optional<uint16_t> slot, Deadline deadline, const Send &send);
    RedisReply sendOn(const Attempt &attempt, const Send &send);
    Step afterReply(const RedisReply &reply, Node &node, bool wasUp, std::optional<uint16_t> slot);
    Step afterNoReply(Node &node, bool wasUp, std::optional<uint16_t> slot);
    Step afterRedirection(const Redirection &redirection);
    bool pause(Deadline giveUpAt) const;

    const RedisEndpoint m_endpoint;
    const RedisConnection::Timeouts m_timeouts;
    RedisConnection::ConnectHook m_connectHook;
    RedisNoticeHook m_noticeHook;
    std::optional<int> m_replicasToWait;
    std::shared_ptr<const ReplicaLinks> m_replicaLinks;
    Mode m_mode = Mode::Unknown;
    std::optional<LearntMode> m_learnt;
    SlotMap m_slots;
    RefreshLimit m_refreshLimit;
    bool m_stale = false; // a node did not answer: ask for the map first
    std::vector<NodeAddress> m_unreachable; // told so, and not told back yet
    Deadline m_deadline {}; // of the command being routed, for the map's own exchanges

    std::mutex m_nodesMutex; // guards m_nodes against interrupt()
    std::vector<std::unique_ptr<Node>> m_nodes;
    std::atomic<bool> m_interrupted {false};
};

} // namespace timemu
