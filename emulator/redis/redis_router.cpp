// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "redis/redis_router.h"

#include "redis/key_slot.h"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <thread>

namespace timemu {

namespace {

// A redirection may go round while slots move: a bound, so that a map that
// disagrees with itself fails the command rather than looping.
constexpr int kMaxRedirections = 16;
constexpr std::chrono::milliseconds kRetryPause {50};
// A map is asked for again at most this often.
constexpr std::chrono::milliseconds kRefreshInterval {100};

bool errorStartsWith(const redisReply *reply, const char *prefix)
{
    return reply && reply->type == REDIS_REPLY_ERROR
        && std::strncmp(reply->str, prefix, std::strlen(prefix)) == 0;
}

struct Redirection {
    uint16_t slot = 0;
    std::string host;
    int port = 0;
};

// "MOVED 3999 127.0.0.1:6381" or "ASK ..."; an empty host is the asked node's.
std::optional<Redirection> redirectionOf(const redisReply *reply, const std::string &askedHost)
{
    const std::string text(reply->str, reply->len);
    const std::size_t slotStart = text.find(' ');
    const std::size_t addressStart
        = slotStart == std::string::npos ? slotStart : text.find(' ', slotStart + 1);
    if (addressStart == std::string::npos)
        return std::nullopt;
    const std::string address = text.substr(addressStart + 1);
    const std::size_t colon = address.rfind(':');
    if (colon == std::string::npos)
        return std::nullopt;
    Redirection redirection;
    redirection.slot = static_cast<uint16_t>(std::atoi(text.c_str() + slotStart + 1) % kClusterSlots);
    redirection.host = colon == 0 ? askedHost : address.substr(0, colon);
    redirection.port = std::atoi(address.c_str() + colon + 1);
    if (redirection.port <= 0)
        return std::nullopt;
    return redirection;
}

std::string upper(const std::string &text)
{
    std::string out = text;
    for (char &c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

struct RedisRouter::Node {
    std::string host;
    int port = 0;
    int replicas = 0;
    std::unique_ptr<RedisConnection> connection;
};

bool isClusterState(const redisReply *reply)
{
    return errorStartsWith(reply, "MOVED ") || errorStartsWith(reply, "ASK ")
        || errorStartsWith(reply, "TRYAGAIN") || errorStartsWith(reply, "CLUSTERDOWN");
}

std::optional<uint16_t> commandSlot(const RedisArguments &arguments)
{
    if (arguments.size() < 2)
        return std::nullopt;
    const std::string name = upper(arguments[0]);
    if (name == "EVALSHA" || name == "EVAL") {
        if (arguments.size() < 4 || arguments[2] == "0")
            return std::nullopt;
        return keySlot(arguments[3]);
    }
    if (name == "XREAD" || name == "XREADGROUP") {
        for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
            if (upper(arguments[i]) == "STREAMS")
                return keySlot(arguments[i + 1]);
        }
        return std::nullopt;
    }
    if (name == "SCAN" || name == "SCRIPT" || name == "WAIT" || name == "CLUSTER" || name == "INFO"
        || name == "PING" || name == "ROLE" || name == "CONFIG")
        return std::nullopt;
    return keySlot(arguments[1]);
}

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

RedisRouter::Node &RedisRouter::nodeAt(const std::string &host, int port)
{
    for (const std::unique_ptr<Node> &node : m_nodes) {
        if (node->host == host && node->port == port)
            return *node;
    }
    auto node = std::make_unique<Node>();
    node->host = host;
    node->port = port;
    // The first seed keeps the endpoint as it was given (a unix socket too).
    const bool isFirstSeed = host == m_endpoint.host && port == m_endpoint.port;
    RedisEndpoint address = m_endpoint.atNode(host, port);
    if (isFirstSeed)
        address.socketPath = m_endpoint.socketPath;
    node->connection = std::make_unique<RedisConnection>(address, m_timeouts);
    node->connection->setNoticeHook(m_noticeHook);
    if (m_connectHook)
        node->connection->setConnectHook(m_connectHook);
    std::lock_guard<std::mutex> lock(m_nodesMutex);
    if (m_interrupted)
        node->connection->interrupt();
    m_nodes.push_back(std::move(node));
    return *m_nodes.back();
}

int RedisRouter::indexOf(const Node &node) const
{
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        if (m_nodes[i].get() == &node)
            return static_cast<int>(i);
    }
    return -1;
}

bool RedisRouter::discover()
{
    if (m_mode != Mode::Unknown)
        return true;
    for (const RedisEndpoint &seed : m_endpoint.seeds()) {
        Node &node = nodeAt(seed.host, seed.port);
        RedisReply slots = node.connection->run({"CLUSTER", "SLOTS"}, m_deadline);
        if (!slots)
            continue;
        if (slots->type == REDIS_REPLY_ARRAY) {
            if (!readSlots(slots.get(), node.host))
                continue;
            m_mode = Mode::Cluster;
            return true;
        }
        // No cluster support (or no right to ask): one Redis, with the
        // replicas that ROLE lists.
        RedisReply role = node.connection->run({"ROLE"}, m_deadline);
        if (!isError(role) && role->type == REDIS_REPLY_ARRAY && role->elements >= 3
            && role->element[2]->type == REDIS_REPLY_ARRAY)
            node.replicas = static_cast<int>(role->element[2]->elements);
        m_slotNodes.assign(1, indexOf(node));
        m_mode = Mode::Single;
        return true;
    }
    return false;
}

bool RedisRouter::readSlots(const redisReply *slots, const std::string &askedHost)
{
    std::vector<int> map(kClusterSlots, -1);
    for (std::size_t i = 0; i < slots->elements; ++i) {
        const redisReply *range = slots->element[i];
        if (range->type != REDIS_REPLY_ARRAY || range->elements < 3
            || range->element[2]->type != REDIS_REPLY_ARRAY || range->element[2]->elements < 2)
            continue;
        const long long first = integerOf(range->element[0], -1);
        const long long last = integerOf(range->element[1], -1);
        const redisReply *master = range->element[2];
        std::string host = stringOf(master->element[0]);
        if (host.empty() || host == "?")
            host = askedHost;
        const int port = static_cast<int>(integerOf(master->element[1]));
        if (first < 0 || last >= kClusterSlots || first > last || port <= 0)
            continue;
        Node &node = nodeAt(host, port);
        node.replicas = static_cast<int>(range->elements - 3);
        std::fill(map.begin() + first, map.begin() + last + 1, indexOf(node));
    }
    if (std::all_of(map.begin(), map.end(), [](int index) { return index < 0; }))
        return false;
    m_slotNodes = std::move(map);
    m_refreshedAt = std::chrono::steady_clock::now();
    return true;
}

bool RedisRouter::refresh()
{
    if (m_mode != Mode::Cluster)
        return discover();
    if (std::chrono::steady_clock::now() - m_refreshedAt < kRefreshInterval)
        return true;
    m_refreshedAt = std::chrono::steady_clock::now();
    // Nodes that are connected first: a dead one costs a failed connect.
    std::vector<Node *> asked;
    for (const std::unique_ptr<Node> &node : m_nodes) {
        if (node->connection->isUp())
            asked.insert(asked.begin(), node.get());
        else
            asked.push_back(node.get());
    }
    for (Node *node : asked) {
        if (m_interrupted)
            return false;
        if (std::chrono::steady_clock::now() >= m_deadline)
            return false;
        RedisReply slots = node->connection->run({"CLUSTER", "SLOTS"}, m_deadline);
        if (!isError(slots) && slots->type == REDIS_REPLY_ARRAY && readSlots(slots.get(), node->host))
            return true;
    }
    return false;
}

RedisRouter::Node *RedisRouter::nodeForSlot(std::optional<uint16_t> slot)
{
    if (!discover())
        return nullptr;
    if (m_mode == Mode::Single)
        return m_nodes[static_cast<std::size_t>(m_slotNodes.front())].get();
    if (!slot) {
        for (const int index : m_slotNodes) {
            if (index >= 0)
                return m_nodes[static_cast<std::size_t>(index)].get();
        }
        return nullptr;
    }
    const int index = m_slotNodes[*slot];
    return index < 0 ? nullptr : m_nodes[static_cast<std::size_t>(index)].get();
}

int RedisRouter::replicasToWait(const Node &node) const
{
    if (m_replicasToWait)
        return *m_replicasToWait;
    return node.replicas > 0 ? 1 : 0;
}

RedisReply RedisRouter::routed(std::optional<uint16_t> slot, Deadline deadline,
    const std::function<RedisReply(RedisConnection &connection)> &send)
{
    const Deadline giveUpAt = std::min(deadline, std::chrono::steady_clock::now() + kPatience);
    m_deadline = deadline;
    if (m_stale) {
        m_stale = false;
        refresh();
    }
    const auto pause = [&] {
        if (m_interrupted || std::chrono::steady_clock::now() + kRetryPause > giveUpAt)
            return false;
        std::this_thread::sleep_for(kRetryPause);
        return true;
    };
    Node *asking = nullptr;
    for (int redirections = 0; redirections <= kMaxRedirections;) {
        Node *node = asking ? asking : nodeForSlot(slot);
        if (!node) {
            // Nothing answered, or no node serves the slot now.
            if (m_mode != Mode::Cluster || !pause())
                return nullptr;
            refresh();
            continue;
        }
        const bool wasUp = node->connection->isUp();
        RedisReply reply;
        if (asking) {
            asking = nullptr;
            if (isError(node->connection->run({"ASKING"})))
                return nullptr;
        }
        reply = send(*node->connection);
        if (!reply) {
            // A node that cannot be reached may be gone: the map is asked
            // again, so that once a replica has taken over its slots the
            // next command goes there. This one fails at once, rather than
            // hold the requests behind it for the failover's seconds; it is
            // sent again only when nothing was sent (the connection was
            // down) and the slot has moved on meanwhile.
            if (m_mode != Mode::Cluster)
                return reply;
            if (wasUp) {
                // The node may be hung: the map is asked for again by the
                // next command, within that command's own deadline.
                m_refreshedAt = {};
                m_stale = true;
                return reply;
            }
            m_refreshedAt = {};
            if (!refresh() || nodeForSlot(slot) == node)
                return reply;
            continue;
        }
        if (!isClusterState(reply.get()))
            return reply;
        if (errorStartsWith(reply.get(), "MOVED ") || errorStartsWith(reply.get(), "ASK ")) {
            const std::optional<Redirection> to = redirectionOf(reply.get(), node->host);
            if (!to)
                return reply;
            ++redirections;
            Node &target = nodeAt(to->host, to->port);
            if (errorStartsWith(reply.get(), "ASK ")) {
                asking = &target;
                continue;
            }
            m_slotNodes[to->slot] = indexOf(target);
            refresh();
            continue;
        }
        // TRYAGAIN (keys of a command on both sides of a migration) and
        // CLUSTERDOWN (a failover under way) pass.
        if (!pause())
            return reply;
        if (errorStartsWith(reply.get(), "CLUSTERDOWN"))
            refresh();
    }
    return nullptr;
}

Deadline RedisRouter::defaultDeadline() const
{
    return std::chrono::steady_clock::now() + m_timeouts.command;
}

RedisReply RedisRouter::run(const RedisArguments &arguments)
{
    return run(arguments, defaultDeadline());
}

RedisReply RedisRouter::run(const RedisArguments &arguments, Deadline deadline)
{
    return routed(commandSlot(arguments), deadline,
        [&](RedisConnection &connection) { return connection.run(arguments, deadline); });
}

RedisReply RedisRouter::runBlocking(const RedisArguments &arguments, std::chrono::milliseconds block)
{
    return routed(commandSlot(arguments), defaultDeadline() + block,
        [&](RedisConnection &connection) { return connection.runBlocking(arguments, block); });
}

RedisReply RedisRouter::script(
    const RedisScript &script, const RedisArguments &keys, const RedisArguments &arguments)
{
    return this->script(script, keys, arguments, defaultDeadline());
}

RedisReply RedisRouter::script(
    const RedisScript &script, const RedisArguments &keys, const RedisArguments &arguments, Deadline deadline)
{
    const std::optional<uint16_t> slot
        = keys.empty() ? std::nullopt : std::optional<uint16_t>(keySlot(keys[0]));
    return routed(slot, deadline,
        [&](RedisConnection &connection) { return connection.script(script, keys, arguments, deadline); });
}

RedisReply RedisRouter::scriptUntil(const RedisScript &script, const RedisArguments &keys,
    const RedisArguments &arguments, Deadline effectBy, Deadline deadline)
{
    const std::optional<uint16_t> slot
        = keys.empty() ? std::nullopt : std::optional<uint16_t>(keySlot(keys[0]));
    return routed(slot, deadline, [&](RedisConnection &connection) {
        return connection.scriptUntil(script, keys, arguments, effectBy, deadline);
    });
}

std::vector<RedisReply> RedisRouter::scriptEachUntil(const RedisScript &script,
    const std::vector<RedisArguments> &keys, const RedisArguments &arguments, Deadline effectBy,
    Deadline deadline)
{
    m_deadline = deadline;
    std::vector<RedisReply> replies(keys.size());
    std::vector<Node *> nodes;
    std::vector<std::vector<std::size_t>> entries; // by node
    // On one Redis, no key is hashed.
    Node *const single = discover() && m_mode == Mode::Single ? nodeForSlot(std::nullopt) : nullptr;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        Node *node = single ? single : keys[i].empty() ? nullptr : nodeForSlot(keySlot(keys[i][0]));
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
        std::vector<const RedisArguments *> own;
        own.reserve(entries[n].size());
        for (const std::size_t entry : entries[n])
            own.push_back(&keys[entry]);
        std::vector<RedisReply> got
            = nodes[n]->connection->scriptEachUntil(script, own, arguments, effectBy, deadline);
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
    for (const std::size_t entry : again)
        replies[entry] = scriptUntil(script, keys[entry], arguments, effectBy, deadline);
    return replies;
}

std::vector<RedisReply> RedisRouter::pipeline(const std::vector<RedisArguments> &commands)
{
    return pipeline(commands, defaultDeadline());
}

std::vector<RedisReply> RedisRouter::pipeline(const std::vector<RedisArguments> &commands, Deadline deadline)
{
    if (commands.empty())
        return {};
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
        std::vector<RedisReply> got = part.node->connection->pipeline(own, deadline);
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
        const RedisReply acknowledged
            = node->connection->run({"WAIT", std::to_string(wanted), std::to_string(left.count())}, deadline);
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
    if (m_mode == Mode::Cluster) {
        m_refreshedAt = {};
        if (!refresh())
            return false;
    }
    std::vector<int> masters = m_slotNodes;
    std::sort(masters.begin(), masters.end());
    masters.erase(std::unique(masters.begin(), masters.end()), masters.end());
    for (const int index : masters) {
        if (index >= 0 && !visit(*m_nodes[static_cast<std::size_t>(index)]->connection))
            return false;
    }
    return true;
}

} // namespace timemu
