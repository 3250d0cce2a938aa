// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "redis/redis_router.h"

#include "redis/key_slot.h"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <thread>

namespace timemu {

namespace {

// A redirection may go round while slots move: a bound, so that a map that
// disagrees with itself fails the command rather than looping.
constexpr int kMaxRedirections = 16;
constexpr std::chrono::milliseconds kRetryPause {50};

} // namespace

struct RedisRouter::Node {
    NodeAddress address;
    std::unique_ptr<RedisConnection> connection;
};

RedisRouter::RedisRouter(RedisEndpoint endpoint, RedisConnection::Timeouts timeouts)
    : m_endpoint(std::move(endpoint))
    , m_timeouts(timeouts)
{ }

RedisRouter::~RedisRouter() = default;

void RedisRouter::interrupt()
{
    std::lock_guard<std::mutex> lock(m_nodesMutex);
    m_interrupted = true;
    for (const std::unique_ptr<Node> &node : m_nodes)
        node->connection->interrupt();
}

std::unique_ptr<RedisConnection> RedisRouter::connectionTo(const NodeAddress &address)
{
    // The first seed keeps the endpoint as it was given (a unix socket too).
    const bool isFirstSeed = address.host == m_endpoint.host && address.port == m_endpoint.port;
    RedisEndpoint endpoint = m_endpoint.atNode(address.host, address.port);
    if (isFirstSeed)
        endpoint.socketPath = m_endpoint.socketPath;
    auto connection = std::make_unique<RedisConnection>(endpoint, m_timeouts);
    if (m_noticeHook) {
        connection->setNoticeHook([this, address](const RedisEndpoint &at, const RedisNotice &notice) {
            noteOfNode(address, at, notice);
        });
    }
    RedisConnection::ConnectHook hook = m_connectHook;
    if (isFirstSeed) {
        // What the Redis is, learnt in the round trip of the first
        // connection, and taken up once that exchange is over.
        hook.commands = [commands = m_connectHook.commands] {
            std::vector<RedisArguments> asked = commands ? commands() : std::vector<RedisArguments> {};
            asked.push_back({"CLUSTER", "SLOTS"});
            return asked;
        };
        hook.accept = [this, address, owner = m_connectHook.accept](const std::vector<RedisReply> &replies) {
            if (m_mode == Mode::Unknown && !m_learnt)
                m_learnt = modeOf(address, replies.back());
            return !owner || owner(replies);
        };
    }
    connection->setConnectHook(std::move(hook));
    return connection;
}

RedisRouter::Node &RedisRouter::nodeAt(const NodeAddress &address)
{
    for (const std::unique_ptr<Node> &node : m_nodes) {
        if (node->address == address)
            return *node;
    }
    auto node = std::make_unique<Node>();
    node->address = address;
    node->connection = connectionTo(address);
    std::lock_guard<std::mutex> lock(m_nodesMutex);
    if (m_interrupted)
        node->connection->interrupt();
    m_nodes.push_back(std::move(node));
    return *m_nodes.back();
}

void RedisRouter::noteOfNode(
    const NodeAddress &node, const RedisEndpoint &endpoint, const RedisNotice &notice)
{
    const bool known = std::find(m_unreachable.begin(), m_unreachable.end(), node) != m_unreachable.end();
    if (notice.kind == RedisNoticeKind::Unreachable && !known)
        m_unreachable.push_back(node);
    else if (notice.kind == RedisNoticeKind::Back)
        m_unreachable.erase(
            std::remove(m_unreachable.begin(), m_unreachable.end(), node), m_unreachable.end());
    m_noticeHook(endpoint, notice);
}

void RedisRouter::afterMapChange()
{
    // A node that was unreachable and serves no slot now has been replaced
    // (a failover): the Redis is back, although that node is not. Its
    // connection starts afresh, so that it tells its own outages again.
    const std::vector<NodeAddress> masters = m_slots.masters();
    for (auto it = m_unreachable.begin(); it != m_unreachable.end();) {
        if (std::find(masters.begin(), masters.end(), *it) != masters.end()) {
            ++it;
            continue;
        }
        Node &node = nodeAt(*it);
        m_noticeHook(node.connection->endpoint(), {RedisNoticeKind::Back, {}});
        std::unique_ptr<RedisConnection> fresh = connectionTo(node.address);
        {
            std::lock_guard<std::mutex> lock(m_nodesMutex);
            if (m_interrupted)
                fresh->interrupt();
            std::swap(node.connection, fresh);
        }
        it = m_unreachable.erase(it);
    }
}

void RedisRouter::reconnect()
{
    for (const std::unique_ptr<Node> &node : m_nodes)
        node->connection->reconnect();
}

std::optional<RedisRouter::LearntMode> RedisRouter::modeOf(const NodeAddress &node, const RedisReply &slots)
{
    if (!slots)
        return std::nullopt;
    if (slots->type != REDIS_REPLY_ARRAY)
        return LearntMode {node, std::nullopt};
    std::optional<SlotMap> map = SlotMap::fromClusterSlots(slots.get(), node.host);
    if (!map)
        return std::nullopt;
    return LearntMode {node, std::move(map)};
}

void RedisRouter::takeLearntMode()
{
    std::optional<LearntMode> learnt = std::exchange(m_learnt, std::nullopt);
    if (!learnt || m_mode != Mode::Unknown)
        return;
    if (learnt->cluster) {
        m_slots = std::move(*learnt->cluster);
        m_mode = Mode::Cluster;
        afterMapChange(); // a seed that was unreachable may serve nothing
        // The first map counts as a refresh too.
        m_refreshLimit.take(std::chrono::steady_clock::now());
        return;
    }
    m_slots = SlotMap::single(learnt->from, nodeAt(learnt->from).connection->linkedReplicas().value_or(0));
    m_mode = Mode::Single;
}

bool RedisRouter::discover()
{
    takeLearntMode();
    for (const RedisEndpoint &seed : m_endpoint.seeds()) {
        if (m_mode != Mode::Unknown)
            return true;
        Node &node = nodeAt({seed.host, seed.port});
        const bool firstSeed = seed.host == m_endpoint.host && seed.port == m_endpoint.port;
        if (firstSeed && !node.connection->isUp()) {
            node.connection->run({"PING"}, m_deadline); // its connect hook asks
            takeLearntMode();
            continue;
        }
        RedisReply slots = node.connection->run({"CLUSTER", "SLOTS"}, m_deadline);
        if (!slots)
            continue;
        if (slots->type == REDIS_REPLY_ARRAY) {
            std::optional<SlotMap> map = SlotMap::fromClusterSlots(slots.get(), node.address.host);
            if (!map)
                continue;
            m_slots = std::move(*map);
            m_mode = Mode::Cluster;
            afterMapChange(); // a seed that was unreachable may serve nothing
            // The first map counts as a refresh too.
            m_refreshLimit.take(std::chrono::steady_clock::now());
            return true;
        }
        // No cluster support (or no right to ask): one Redis, with the
        // replicas that its ROLE listed when the connection was made.
        m_slots = SlotMap::single(node.address, node.connection->linkedReplicas().value_or(0));
        m_mode = Mode::Single;
        return true;
    }
    return m_mode != Mode::Unknown;
}

bool RedisRouter::askForSlots(Node &node)
{
    RedisReply slots = node.connection->run({"CLUSTER", "SLOTS"}, m_deadline);
    if (isError(slots))
        return false;
    std::optional<SlotMap> map = SlotMap::fromClusterSlots(slots.get(), node.address.host);
    if (!map)
        return false;
    m_slots = std::move(*map);
    afterMapChange();
    return true;
}

bool RedisRouter::refreshWithinLimit()
{
    if (m_mode != Mode::Cluster)
        return discover();
    if (!m_refreshLimit.take(std::chrono::steady_clock::now()))
        return false;
    m_stale = false;
    // Nodes that are connected first: a dead one costs a failed connect.
    std::vector<Node *> asked;
    for (const std::unique_ptr<Node> &node : m_nodes) {
        if (node->connection->isUp())
            asked.insert(asked.begin(), node.get());
        else
            asked.push_back(node.get());
    }
    for (Node *node : asked) {
        if (m_interrupted || std::chrono::steady_clock::now() >= m_deadline)
            return false;
        if (askForSlots(*node))
            return true;
    }
    return false;
}

RedisRouter::Node *RedisRouter::nodeForSlot(std::optional<uint16_t> slot)
{
    if (m_mode == Mode::Unknown) {
        // A first connection learns what the Redis is in the round trip
        // of the command that it carries, sent to the first seed.
        Node &seed = nodeAt({m_endpoint.host, m_endpoint.port});
        if (!seed.connection->isUp())
            return &seed;
    }
    if (!discover())
        return nullptr;
    const NodeAddress *master
        = slot && m_mode == Mode::Cluster ? m_slots.masterOf(*slot) : m_slots.anyMaster();
    return master ? &nodeAt(*master) : nullptr;
}

int RedisRouter::replicasToWait(const Node &node) const
{
    if (m_replicasToWait)
        return *m_replicasToWait;
    // The map lists a replica only once it has gossiped its first offset,
    // which may come seconds after it linked: the master's own ROLE says, as
    // another thread last asked it or else as the connection found it.
    std::optional<int> linked = m_replicaLinks ? m_replicaLinks->of(node.address) : std::nullopt;
    if (!linked)
        linked = node.connection->linkedReplicas();
    return linked.value_or(m_slots.replicasOf(node.address)) > 0 ? 1 : 0;
}

bool RedisRouter::pause(Deadline giveUpAt) const
{
    if (m_interrupted || std::chrono::steady_clock::now() + kRetryPause > giveUpAt)
        return false;
    std::this_thread::sleep_for(kRetryPause);
    return true;
}

RedisReply RedisRouter::sendOn(const Attempt &attempt, const Send &send)
{
    return send(*attempt.node->connection, attempt.asking);
}

RedisRouter::Step RedisRouter::afterNoReply(Node &node, bool wasUp, std::optional<uint16_t> slot)
{
    // A node that cannot be reached may be gone: the map is asked again, so
    // that once a replica has taken over its slots the next command goes
    // there. This one fails at once, rather than hold the requests behind it
    // for the failover's seconds.
    if (m_mode == Mode::Unknown && !wasUp) {
        // The first seed did not answer its first connection: the others are asked.
        Node *other = discover() ? nodeForSlot(slot) : nullptr;
        if (!other || other == &node)
            return {};
        return {Step::Action::Follow, {other, false}};
    }
    if (m_mode != Mode::Cluster)
        return {};
    if (wasUp) {
        // The node may be hung: the next command asks for the map, within
        // its own deadline.
        m_stale = true;
        return {};
    }
    // Nothing was sent (the connection was down): sent again where the slot
    // has moved meanwhile.
    if (!refreshWithinLimit())
        return {};
    Node *now = nodeForSlot(slot);
    if (!now || now == &node)
        return {};
    return {Step::Action::Follow, {now, false}};
}

RedisRouter::Step RedisRouter::afterRedirection(const Redirection &redirection)
{
    if (m_mode == Mode::Single) {
        // A cluster that did not say so at first (CLUSTER SLOTS refused, or
        // a node that has joined one since): asked again, within the limit.
        if (!m_refreshLimit.take(std::chrono::steady_clock::now()))
            return {};
        m_mode = Mode::Unknown;
        if (!discover() || m_mode != Mode::Cluster)
            return {};
    }
    Node &target = nodeAt(redirection.node);
    if (redirection.needsAsking())
        return {Step::Action::Follow, {&target, true}};
    // What the redirection says is newer than any map a node lists now.
    refreshWithinLimit();
    m_slots.moved(redirection.slot, redirection.node);
    afterMapChange();
    return {Step::Action::Follow, {&target, false}};
}

RedisRouter::Step RedisRouter::afterReply(
    const RedisReply &reply, Node &node, bool wasUp, std::optional<uint16_t> slot)
{
    if (!reply)
        return afterNoReply(node, wasUp, slot);
    if (!isClusterState(reply.get()))
        return {};
    if (const std::optional<Redirection> redirection = redirectionOf(reply.get(), node.address.host))
        return afterRedirection(*redirection);
    if (isPassingClusterState(reply.get()))
        return {Step::Action::Wait, {}};
    return {};
}

RedisReply RedisRouter::routed(std::optional<uint16_t> slot, Deadline deadline, const Send &send)
{
    const Deadline giveUpAt = std::min(deadline, std::chrono::steady_clock::now() + kPatience);
    m_deadline = deadline;
    if (m_stale)
        refreshWithinLimit();
    Attempt attempt {nodeForSlot(slot), false};
    for (int redirections = 0; redirections <= kMaxRedirections;) {
        if (!attempt.node) {
            // Nothing answered, or no node serves the slot now.
            if (m_mode != Mode::Cluster || !pause(giveUpAt))
                return nullptr;
            refreshWithinLimit();
            attempt = {nodeForSlot(slot), false};
            continue;
        }
        const bool wasUp = attempt.node->connection->isUp();
        RedisReply reply = sendOn(attempt, send);
        takeLearntMode();
        const Step step = afterReply(reply, *attempt.node, wasUp, slot);
        switch (step.action) {
        case Step::Action::Done:
            return reply;
        case Step::Action::Follow:
            ++redirections;
            attempt = step.next;
            continue;
        case Step::Action::Wait:
            if (!pause(giveUpAt))
                return reply;
            if (isErrorCode(reply.get(), "CLUSTERDOWN"))
                refreshWithinLimit();
            attempt = {nodeForSlot(slot), false};
            continue;
        }
    }
    return nullptr;
}

Deadline RedisRouter::defaultDeadline() const
{
    return std::chrono::steady_clock::now() + m_timeouts.command;
}

RedisReply RedisRouter::perform(const RedisRequest &request, Deadline deadline)
{
    return routed(request.slot(), deadline, [&](RedisConnection &connection, bool asking) {
        if (!asking || !request.script() || request.keys().size() < 2)
            return connection.perform(request, deadline, asking);
        const RedisArguments none;
        const RedisArguments given = keysAsArguments(request.keys(), request.arguments());
        return connection.perform(
            RedisRequest(*request.script(), none, given, request.effectBy()), deadline, asking);
    });
}

std::vector<RedisReply> RedisRouter::performEach(const RedisScript &script,
    const std::vector<const ScriptCall *> &calls, const RedisArguments &shared, Deadline effectBy,
    Deadline deadline)
{
    m_deadline = deadline;
    std::vector<RedisReply> replies(calls.size());
    std::vector<Node *> nodes;
    std::vector<std::vector<std::size_t>> entries; // by node
    // On one Redis, no key is hashed.
    Node *const single = discover() && m_mode == Mode::Single ? nodeForSlot(std::nullopt) : nullptr;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const RedisArguments &keys = calls[i]->keys;
        Node *node = single ? single : keys.empty() ? nullptr : nodeForSlot(keySlot(keys[0]));
        const auto at = std::find(nodes.begin(), nodes.end(), node) - nodes.begin();
        if (at == static_cast<std::ptrdiff_t>(nodes.size())) {
            nodes.push_back(node);
            entries.emplace_back();
        }
        entries[static_cast<std::size_t>(at)].push_back(i);
    }
    std::vector<std::size_t> again; // redirected, or for a node not known
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        if (!nodes[n]) {
            again.insert(again.end(), entries[n].begin(), entries[n].end());
            continue;
        }
        std::vector<const ScriptCall *> own;
        own.reserve(entries[n].size());
        for (const std::size_t entry : entries[n])
            own.push_back(calls[entry]);
        std::vector<RedisReply> got
            = nodes[n]->connection->performEach(script, own, shared, effectBy, deadline);
        for (std::size_t k = 0; k < got.size() && k < entries[n].size(); ++k) {
            if (isClusterState(got[k].get()))
                again.push_back(entries[n][k]);
            else
                replies[entries[n][k]] = std::move(got[k]);
        }
        if (got.empty() && !nodes[n]->connection->isUp()) {
            // The node may be gone: each goes on its own, after the map.
            again.insert(again.end(), entries[n].begin(), entries[n].end());
        }
    }
    std::sort(again.begin(), again.end());
    for (const std::size_t entry : again) {
        RedisArguments arguments = shared;
        arguments.insert(arguments.end(), calls[entry]->arguments.begin(), calls[entry]->arguments.end());
        replies[entry] = scriptUntil(script, calls[entry]->keys, arguments, effectBy, deadline);
    }
    return replies;
}

bool RedisRouter::isCluster()
{
    m_deadline = defaultDeadline();
    return discover() && m_mode == Mode::Cluster;
}

std::vector<RedisReply> RedisRouter::performAll(
    const std::vector<RedisArguments> &commands, Deadline deadline)
{
    m_deadline = deadline;
    // One pipeline per node, in the commands' order within each.
    struct Part {
        Node *node = nullptr;
        std::vector<std::size_t> entries;
    };
    std::vector<Part> parts;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        Node *node = nodeForSlot(commandSlot(commands[i]));
        auto part
            = std::find_if(parts.begin(), parts.end(), [node](const Part &p) { return p.node == node; });
        if (part == parts.end())
            part = parts.insert(parts.end(), Part {node, {}});
        part->entries.push_back(i);
    }
    std::vector<RedisReply> replies(commands.size());
    std::vector<std::size_t> again; // redirected, or for a node not known
    for (const Part &part : parts) {
        if (!part.node) {
            again.insert(again.end(), part.entries.begin(), part.entries.end());
            continue;
        }
        std::vector<RedisArguments> own;
        for (const std::size_t entry : part.entries)
            own.push_back(commands[entry]);
        std::vector<RedisReply> got = part.node->connection->performAll(own, deadline);
        if (got.size() != own.size())
            return {};
        for (std::size_t k = 0; k < got.size(); ++k) {
            if (isClusterState(got[k].get()))
                again.push_back(part.entries[k]);
            replies[part.entries[k]] = std::move(got[k]);
        }
    }
    std::sort(again.begin(), again.end());
    for (const std::size_t entry : again) {
        replies[entry] = run(commands[entry], deadline);
        if (!replies[entry])
            return {};
    }
    return replies;
}

bool RedisRouter::waitForReplicas(const std::vector<std::string_view> &keys, Deadline deadline)
{
    m_deadline = deadline;
    if (keys.empty())
        return true;
    if (!discover())
        return false;
    // The nodes that hold the keys, each once; on one Redis, no key is hashed.
    std::vector<Node *> nodes;
    if (m_mode == Mode::Single) {
        nodes.push_back(nodeForSlot(std::nullopt));
    } else {
        for (const std::string_view key : keys) {
            Node *node = nodeForSlot(keySlot(key));
            if (std::find(nodes.begin(), nodes.end(), node) == nodes.end())
                nodes.push_back(node);
        }
    }
    for (Node *node : nodes) {
        if (!node)
            return false;
        const int wanted = replicasToWait(*node);
        if (wanted == 0)
            continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // Half of what is left, so that the answer of a WAIT that times out
        // comes before the deadline, over a slow link too: a replica that
        // does not confirm is no outage of its master.
        const auto waited = std::max<long long>(1, left.count() / 2);
        const RedisReply acknowledged
            = node->connection->run({"WAIT", std::to_string(wanted), std::to_string(waited)}, deadline);
        if (integerOf(acknowledged.get(), -1) < wanted)
            return false;
    }
    return true;
}

bool RedisRouter::forEachMaster(const std::function<bool(RedisConnection &)> &visit)
{
    m_deadline = defaultDeadline();
    if (!discover())
        return false;
    // The masters of now: a map older than the limit is asked for again
    // (a master that has gone fails its visit either way).
    if (m_mode == Mode::Cluster)
        refreshWithinLimit();
    for (const NodeAddress &master : m_slots.masters()) {
        if (!visit(*nodeAt(master).connection))
            return false;
    }
    return true;
}

} // namespace timemu
