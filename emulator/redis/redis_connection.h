// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// One connection to the shared service's Redis, on hiredis: it connects when
// first used, authenticates, selects the database and checks that Redis keeps
// what it is given, bounds every exchange by its caller's deadline, and
// reconnects by itself. Not thread-safe, except interrupt().
//
// What it promises:
// - A connection that Redis closed (CLIENT KILL, `timeout`, a restart) is no
//   failure: it is found before reuse, or by the command that meets it, and
//   the command goes again on a new connection within its deadline: its
//   callers send only what is harmless to repeat (reads, XDEL, scripts that
//   write once, such as those of shared_scripts.h).
// - Only a connect that fails, or a command without a reply by its deadline,
//   makes Redis unreachable.
// - It asks ROLE in the same round trip as the checks, for the replicas
//   that a write may wait for.
// - With setNoticeHook, each cause is told once: down and back, refused
//   authentication, a command the ACL lacks, out of memory, loading, a
//   maxmemory-policy that evicts (refused unless the endpoint accepts it).
// - A new connection's handshake (SELECT, TIME, the policy) and the connect
//   hook's commands go in the round trip of its first exchange, so that a
//   slow link pays for a reconnection with no round trip of its own; AUTH,
//   when there is a password, goes first, alone. Scripts sent before the
//   policy's answer check it themselves, so that a Redis that may evict
//   runs none of them.
// - effectBy, a script's last moment to write, is given to Redis on its own
//   clock, through an offset to the steady clock taken from TIME: a step of
//   this machine's wall clock moves no deadline. Until a handshake has told
//   it, the wall clock stands in, for a process's first exchange alone.
// - A command that has no reply by its deadline, on a connection whose round
//   trip is longer than the time the command had, is told once as a link
//   too slow, not as Redis unreachable.
#pragma once

#include "redis/redis_endpoint.h"
#include "redis/redis_notice.h"
#include "redis/redis_reply.h"
#include "redis/redis_verbs.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct redisContext;

namespace timemu {

class RedisConnection : public RedisVerbs<RedisConnection>
{
public:
    struct Timeouts {
        std::chrono::milliseconds connect {1000};
        // How long a command waits for its reply when its caller gives no
        // deadline; a blocking read waits this much longer than it blocks.
        std::chrono::milliseconds command {1500};
        // After Redis was found unreachable, commands fail at once for this
        // long before the next attempt to connect, so that a queue of
        // requests does not wait in turn.
        std::chrono::milliseconds retry {250};
    };

    // Commands that go with every new connection's handshake, in the round
    // trip of its first exchange (asked for at each), and what their replies
    // say, in order: false fails the connection.
    struct ConnectHook {
        std::function<std::vector<RedisArguments>()> commands;
        std::function<bool(const std::vector<RedisReply> &replies)> accept;
    };

    RedisConnection(RedisEndpoint endpoint, Timeouts timeouts);
    ~RedisConnection();
    RedisConnection(const RedisConnection &) = delete;
    RedisConnection &operator=(const RedisConnection &) = delete;

    void setConnectHook(ConnectHook hook) { m_connectHook = std::move(hook); }
    const ConnectHook &connectHook() const { return m_connectHook; }
    // Tells the state's changes and their causes; one connection of a
    // process does, so that each is told once.
    void setNoticeHook(RedisNoticeHook hook) { m_noticeHook = std::move(hook); }

    // What the verbs (RedisVerbs) come to. A pipeline that meets a closed
    // connection goes again whole; performEach's commands go out while they
    // are built, and its replies come all, or none.
    // asking: ASKING goes right before the request, in its round trip, as
    // an ASK redirection wants.
    RedisReply perform(const RedisRequest &request, Deadline deadline, bool asking = false);
    std::vector<RedisReply> performAll(const std::vector<RedisArguments> &commands, Deadline deadline);
    std::vector<RedisReply> performEach(const RedisScript &script,
        const std::vector<const ScriptCall *> &calls, const RedisArguments &shared, Deadline effectBy,
        Deadline deadline);

    // Whether the last command reached Redis.
    bool isUp() const { return m_context != nullptr; }
    // The replicas linked to this node when the connection was made, as its
    // ROLE said; none for a node that is no master, or that refused ROLE.
    std::optional<int> linkedReplicas() const { return m_linkedReplicas; }
    const RedisEndpoint &endpoint() const { return m_endpoint; }

    // Closes the connection: the next command makes a new one, with every
    // check of a new connection (its maxmemory-policy among them).
    void reconnect() { disconnect(); }

    // Makes a command that another thread is waiting on fail at once, and
    // every later one: for stopping that thread.
    void interrupt();

private:
    friend class RedisVerbs<RedisConnection>;
    // Refused: the handshake or the connect hook refused the connection.
    enum class Result { Done, Closed, TimedOut, Refused };
    // Closed: Redis closed the new connection on the way; worth another try.
    enum class Attempt { Connected, Failed, Closed };

    Deadline defaultDeadline() const;
    long long redisTimeAt(Deadline deadline) const;
    RedisReply runScript(const RedisScript &script, const RedisArguments &keys,
        const RedisArguments &arguments, Deadline deadline, bool asking);
    bool ensureConnected(Deadline deadline);
    Attempt connect(Deadline deadline);
    // AUTH, when the endpoint has a password, before anything else.
    Attempt authenticate(Deadline deadline);
    // The commands that a new connection owes before its first exchange.
    std::vector<RedisArguments> handshakeCommands() const;
    // Their replies, sent and received at those times: false refuses the
    // connection, the cause told.
    bool acceptHandshake(std::vector<RedisReply> replies, Deadline receivedAt);
    // Sends commands (adding up the bytes that it sent), the owed handshake
    // first on a new connection, and takes count replies after the handshake's.
    using Sender = std::function<Result(std::size_t *sent)>;
    Result roundTrip(
        const Sender &send, std::size_t count, Deadline deadline, std::vector<RedisReply> *replies);
    // Whether the scripts sent now go before the policy check's answer, and
    // so carry a check of their own; the command, its script checked so.
    bool gating() const;
    RedisArguments gated(const RedisArguments &command) const;
    // A command without its reply by deadline: an outage, or a link too slow for it.
    void noteTimedOut(Deadline sentAt, Deadline deadline);
    bool looksClosed() const;
    void disconnect();
    Result transact(
        const std::vector<RedisArguments> &commands, Deadline deadline, std::vector<RedisReply> *replies);
    Result waitFor(short events, Deadline deadline);
    Result writeAll(const std::string &bytes, Deadline deadline);
    // Feeds what the socket has to the reply reader, waiting for it first.
    Result readMore(Deadline deadline);
    Result receive(std::size_t count, Deadline deadline, std::vector<RedisReply> *replies);
    // Each call by the script's digest, or, when this connection has none
    // yet, by its source, after a SCRIPT LOAD whose reply comes first.
    Result transactEach(const RedisScript &script, const std::vector<const ScriptCall *> &calls,
        const std::string &shared, std::size_t sharedCount, Deadline deadline,
        std::vector<RedisReply> *replies);
    std::vector<RedisReply> exchange(const std::vector<RedisArguments> &commands, Deadline deadline);
    void noteUnreachable();
    // The handshake or the hook refused it, its cause told: as after a failed connect.
    void refuseConnection();
    void notify(RedisNoticeKind kind, const std::string &detail = {}) const;
    // down: the connection is refused for that cause, as if unreachable.
    void noteCause(RedisNoticeKind kind, const std::string &detail, bool down);
    void noteReplies(const std::vector<RedisReply> &replies);
    void noteReply(const redisReply *reply);

    const RedisEndpoint m_endpoint;
    const Timeouts m_timeouts;
    ConnectHook m_connectHook;
    RedisNoticeHook m_noticeHook;
    redisContext *m_context = nullptr;
    std::chrono::steady_clock::time_point m_usedAt {}; // the last exchange with Redis
    std::string m_output; // the commands of an exchange, kept for the next
    Deadline m_retryAt {};
    bool m_shaken = false; // the handshake of this connection has gone
    // Redis's clock (Unix ms) at a moment of the steady clock, from TIME.
    long long m_redisTimeAtSync = 0;
    Deadline m_sync {};
    // The latest exchange's round trip on this connection; 0 before one.
    std::chrono::steady_clock::duration m_roundTrip {};
    bool m_reportedDown = false;
    std::optional<int> m_linkedReplicas;
    // Each kind once; a refused command once for each command.
    std::set<std::pair<RedisNoticeKind, std::string>> m_reportedCauses;
    std::map<const RedisScript *, std::string> m_digests; // on this connection
    std::mutex m_interruptMutex; // guards m_context's lifetime against interrupt()
    bool m_interrupted = false;
};

} // namespace timemu
