// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// What a Redis client is asked, and its verbs, in one place for a single
// connection and for the router: every verb comes to one of the client's
// three ways of asking, perform() (one request, one reply), performAll()
// (several commands in one round trip) and performEach() (one script for
// many calls), with the client's default deadline where the caller gives
// none. So a connection and the router speak alike, and the router only
// decides where each request goes.
#pragma once

#include "redis/redis_reply.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace timemu {

using RedisArguments = std::vector<std::string>;
using Deadline = std::chrono::steady_clock::time_point;

// A Lua script, run by its digest once Redis has loaded it; each lives as
// long as the program.
struct RedisScript {
    std::string source;
};

// One run of a script among many: its keys, and its own arguments, which
// follow those that every run shares.
struct ScriptCall {
    RedisArguments keys;
    RedisArguments arguments;
};

// One request that Redis answers with one reply: a command, or a run of a
// script with its keys and arguments. Refers to what it is made of, for the
// time of the call.
class RedisRequest
{
public:
    explicit RedisRequest(const RedisArguments &command)
        : m_arguments(command)
    { }
    // With effectBy, a script that refuses to write after it: it gets
    // effectBy on Redis's own clock (Unix ms) as ARGV[1], before the
    // arguments, and compares it with Redis's TIME.
    RedisRequest(const RedisScript &script, const RedisArguments &keys, const RedisArguments &arguments,
        std::optional<Deadline> effectBy = std::nullopt)
        : m_script(&script)
        , m_keys(&keys)
        , m_arguments(arguments)
        , m_effectBy(effectBy)
    { }

    // Null for a command.
    const RedisScript *script() const { return m_script; }
    // A script's keys.
    const RedisArguments &keys() const { return *m_keys; }
    // The command, or the script's own arguments.
    const RedisArguments &arguments() const { return m_arguments; }
    const std::optional<Deadline> &effectBy() const { return m_effectBy; }
    // The slot that serves it: that of a command's key (see commandSlot) or
    // of a script's first key; none without a key.
    std::optional<uint16_t> slot() const;

private:
    const RedisScript *m_script = nullptr;
    const RedisArguments *m_keys = nullptr;
    const RedisArguments &m_arguments;
    std::optional<Deadline> m_effectBy;
};

template <typename Client>
class RedisVerbs
{
public:
    // One command. An error reply is returned as it is.
    RedisReply run(const RedisArguments &arguments) { return run(arguments, client().defaultDeadline()); }
    RedisReply run(const RedisArguments &arguments, Deadline deadline)
    {
        return client().perform(RedisRequest(arguments), deadline);
    }
    // A command whose reply may take up to block longer than usual (XREAD BLOCK).
    RedisReply runBlocking(const RedisArguments &arguments, std::chrono::milliseconds block)
    {
        return run(arguments, client().defaultDeadline() + block);
    }
    // A script with its keys and arguments; one round trip also when Redis
    // has not loaded it yet.
    RedisReply script(const RedisScript &script, const RedisArguments &keys, const RedisArguments &arguments)
    {
        return this->script(script, keys, arguments, client().defaultDeadline());
    }
    RedisReply script(const RedisScript &script, const RedisArguments &keys, const RedisArguments &arguments,
        Deadline deadline)
    {
        return client().perform(RedisRequest(script, keys, arguments), deadline);
    }
    // A script that refuses to write after effectBy (see RedisRequest).
    RedisReply scriptUntil(const RedisScript &script, const RedisArguments &keys,
        const RedisArguments &arguments, Deadline effectBy, Deadline deadline)
    {
        return client().perform(RedisRequest(script, keys, arguments, effectBy), deadline);
    }
    // Several commands in one round trip (on a cluster, one per node);
    // empty unless every reply came.
    std::vector<RedisReply> pipeline(const std::vector<RedisArguments> &commands)
    {
        return pipeline(commands, client().defaultDeadline());
    }
    std::vector<RedisReply> pipeline(const std::vector<RedisArguments> &commands, Deadline deadline)
    {
        if (commands.empty())
            return {};
        return client().performAll(commands, deadline);
    }
    // The same script for many calls (scriptUntil's for each; the keys of
    // each in one slot) in one round trip (on a cluster, one per node, in
    // the calls' order on each): the arguments that they share are
    // formatted once, before each call's own. A reply for each, null where
    // none came. Meant for marked writes, which may go again.
    std::vector<RedisReply> scriptEachUntil(const RedisScript &script, const std::vector<ScriptCall> &calls,
        const RedisArguments &shared, Deadline effectBy, Deadline deadline)
    {
        std::vector<const ScriptCall *> each;
        each.reserve(calls.size());
        for (const ScriptCall &call : calls)
            each.push_back(&call);
        std::vector<RedisReply> replies = client().performEach(script, each, shared, effectBy, deadline);
        replies.resize(calls.size());
        return replies;
    }

private:
    Client &client() { return static_cast<Client &>(*this); }
};

} // namespace timemu
