// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The shared service that a subcommand works on: the Redis and namespace that
// --service and --namespace (or QUORVEL_EMULATOR_SERVICE and
// QUORVEL_EMULATOR_NAMESPACE) name, through the emulator's own connection
// and key layout. Every failure ends the command with one line.
#pragma once

#include "command/command_line.h"
#include "redis/redis_router.h"
#include "shared_store/shared_keys.h"

namespace timemu::command {

class ServiceClient
{
public:
    explicit ServiceClient(const CommandLine &line);

    const SharedKeys &keys() const { return m_keys; }
    const RedisEndpoint &endpoint() const { return m_endpoint; }

    // A reply that reached Redis and is no error, or a CommandError.
    RedisReply run(const RedisArguments &arguments);
    RedisReply runBlocking(const RedisArguments &arguments, std::chrono::milliseconds block);
    RedisReply script(const RedisScript &script, const RedisArguments &keys, const RedisArguments &arguments);
    std::vector<RedisReply> pipeline(const std::vector<RedisArguments> &commands);
    // Adds a message (its fields) to the user's inbox, once: also when its
    // reply is lost and it goes again, as a process of the service sends.
    void deliver(const std::string &receiver, const RedisArguments &fields);

    // Ends every session ("reset") and empties the namespace, back to
    // "lobby" with "echo".
    void resetNameSpace();
    // Every key of the namespace's users, groups and files.
    std::vector<std::string> scanKeys();

    // For the helpers of the service's own that take a connection; their
    // failure is unreachable().
    RedisRouter &router() { return *m_redis; }
    CommandError unreachable() const;

private:
    RedisReply checked(RedisReply reply) const;

    RedisEndpoint m_endpoint;
    SharedKeys m_keys;
    std::unique_ptr<RedisRouter> m_redis;
    const std::string m_writer; // unique to this command, for its messages' marks
    uint64_t m_delivered = 0;
};

} // namespace timemu::command
