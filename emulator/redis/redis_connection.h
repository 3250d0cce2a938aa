// One connection to the shared service's Redis, on hiredis: it connects when
// first used, authenticates and selects the database, bounds every wait, and
// reconnects by itself after a failure. Not thread-safe, except interrupt().
#pragma once

#include "redis/redis_endpoint.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct redisContext;
struct redisReply;

namespace timemu {

using RedisArguments = std::vector<std::string>;

struct RedisReplyDeleter {
    void operator()(redisReply *reply) const;
};
// A reply; null when none came: Redis is unreachable or did not answer in time.
using RedisReply = std::unique_ptr<redisReply, RedisReplyDeleter>;

// A Lua script, run by its digest once Redis has loaded it.
struct RedisScript {
    const char *source;
};

class RedisConnection
{
public:
    struct Timeouts {
        std::chrono::milliseconds connect {1000};
        // How long a command may wait for its reply; a blocking read waits
        // this much longer than it blocks.
        std::chrono::milliseconds command {1500};
        // After a failure, commands fail at once for this long before the
        // next attempt to connect, so that a queue of requests does not wait
        // in turn.
        std::chrono::milliseconds retry {250};
    };

    // Runs on every new connection; false fails the connection.
    using ConnectHook = std::function<bool(RedisConnection &)>;

    RedisConnection(RedisEndpoint endpoint, Timeouts timeouts);
    ~RedisConnection();
    RedisConnection(const RedisConnection &) = delete;
    RedisConnection &operator=(const RedisConnection &) = delete;

    void setConnectHook(ConnectHook hook) { m_connectHook = std::move(hook); }
    // Names on standard error when Redis becomes unreachable and when it is
    // back; one connection of a process does, so that each change is one line.
    void setReportsState(bool reports) { m_reportsState = reports; }

    // One command. An error reply is returned as it is.
    RedisReply run(const RedisArguments &arguments);
    // A command whose reply may take up to block longer than usual (XREAD BLOCK).
    RedisReply runBlocking(const RedisArguments &arguments, std::chrono::milliseconds block);
    // Several commands in one round trip; empty unless every reply came.
    std::vector<RedisReply> pipeline(const std::vector<RedisArguments> &commands);
    // A script with its keys and arguments.
    RedisReply script(const RedisScript &script, const RedisArguments &keys, const RedisArguments &arguments);

    // A batch written while it is built (for commands formatted once, in
    // Redis's protocol): ready() connects when needed and says whether Redis
    // can be reached (false: nothing was sent); send() queues a command and
    // writes what is queued once it is large; flush() writes the rest;
    // receive() takes the next reply, null when none came.
    bool ready();
    bool send(std::string_view formatted);
    bool flush();
    RedisReply receive();

    // Whether the last command reached Redis.
    bool isUp() const { return m_context != nullptr; }
    const RedisEndpoint &endpoint() const { return m_endpoint; }

    // Makes a command that another thread is waiting on fail at once, and
    // every later one: for stopping that thread.
    void interrupt();

private:
    bool ensureConnected();
    bool connect();
    void disconnect();
    void setCommandTimeout(std::chrono::milliseconds timeout);
    RedisReply exchange(const RedisArguments &arguments);
    void noteFailure();

    const RedisEndpoint m_endpoint;
    const Timeouts m_timeouts;
    ConnectHook m_connectHook;
    redisContext *m_context = nullptr;
    std::chrono::steady_clock::time_point m_retryAt {};
    bool m_reportsState = false;
    bool m_reportedDown = false;
    std::map<const char *, std::string> m_digests; // by script source, on this connection
    std::mutex m_interruptMutex; // guards m_context's lifetime against interrupt()
    bool m_interrupted = false;
    std::size_t m_queuedBytes = 0; // sent but not yet written
};

// Reply helpers: null-safe reads of what scripts and commands return.
bool isError(const RedisReply &reply);
long long integerOf(const redisReply *reply, long long otherwise = 0);
std::string stringOf(const redisReply *reply);

} // namespace timemu
