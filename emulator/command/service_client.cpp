// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "command/service_client.h"

#include "service/emulator_variables.h"
#include "shared_store/shared_lifetimes.h"
#include "shared_store/shared_namespace.h"
#include "shared_store/shared_scripts.h"

#include <hiredis/hiredis.h>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace timemu::command {

namespace {

// A password from --password-file, else from QUORVEL_EMULATOR_PASSWORD; one
// in a URL given with --service wins, with a warning.
std::optional<std::string> passwordOf(const CommandLine &line)
{
    const std::optional<std::string> file = line.value("--password-file");
    if (!file)
        return emulatorSetting(EmulatorVariable::Password);
    std::string error;
    std::optional<std::string> password = readPasswordFile(*file, &error);
    if (!password)
        throw CommandError(kExitFailed, error);
    return password;
}

RedisEndpoint endpointOf(const CommandLine &line)
{
    const std::string url
        = line.value("--service").value_or(emulatorSetting(EmulatorVariable::Service).value_or(""));
    if (url.empty())
        throw usageError("no service: give --service URL or set QUORVEL_EMULATOR_SERVICE");
    if (line.has("--service") && urlNamesPassword(url)) {
        std::fprintf(stderr,
            "quorvel-emulator: warning: ps shows the password in --service to every user of this machine; "
            "give it with --password-file FILE or QUORVEL_EMULATOR_PASSWORD instead\n");
    }
    std::string error;
    std::optional<RedisEndpoint> endpoint = parseRedisUrl(url, &error, passwordOf(line));
    // The URL itself is not repeated: it may hold a password.
    if (!endpoint)
        throw usageError("the service's URL is wrong: " + error);
    endpoint->acceptsEviction = evictionAllowed();
    return *endpoint;
}

std::string nameSpaceOf(const CommandLine &line)
{
    std::string nameSpace
        = line.value("--namespace").value_or(emulatorSetting(EmulatorVariable::NameSpace).value_or(""));
    if (!line.has("--namespace") && nameSpace.empty())
        nameSpace = "quorvel";
    if (nameSpace.empty())
        throw usageError("the namespace must not be empty");
    return nameSpace;
}

// As long as a request of the service has.
constexpr std::chrono::milliseconds kWriteTime {1800};
constexpr std::chrono::milliseconds kAnswerTime {2500};

std::string newWriter()
{
    std::random_device device;
    char id[32];
    std::snprintf(id, sizeof id, "command:%08x%08x", device(), device());
    return id;
}

} // namespace

ServiceClient::ServiceClient(const CommandLine &line)
    : m_endpoint(endpointOf(line))
    , m_keys(nameSpaceOf(line))
    , m_redis(std::make_unique<RedisRouter>(m_endpoint, RedisConnection::Timeouts {}))
    , m_writer(newWriter())
{
    // A fresh namespace gets its starting state, as a process of the service gives it.
    m_redis->setConnectHook(seedNameSpaceOnConnect(m_keys));
}

CommandError ServiceClient::unreachable() const
{
    return CommandError(
        kExitFailed, "the service at " + m_endpoint.shown() + " is unreachable", Cause::Unreachable);
}

void ServiceClient::resetNameSpace()
{
    if (!timemu::resetNameSpace(*m_redis, m_keys))
        throw unreachable();
}

// Ownership passes through: the reply comes back to the caller, or is freed when one of the
// exceptions leaves.
RedisReply ServiceClient::checked(RedisReply reply) const
{
    if (!reply)
        throw unreachable();
    if (reply->type == REDIS_REPLY_ERROR)
        throw CommandError(kExitFailed, "the service at " + m_endpoint.shown() + " answered: " + reply->str);
    return reply;
}

RedisReply ServiceClient::run(const RedisArguments &arguments)
{
    return checked(m_redis->run(arguments));
}

RedisReply ServiceClient::runBlocking(const RedisArguments &arguments, std::chrono::milliseconds block)
{
    return checked(m_redis->runBlocking(arguments, block));
}

RedisReply ServiceClient::script(
    const RedisScript &script, const RedisArguments &keys, const RedisArguments &arguments)
{
    return checked(m_redis->script(script, keys, arguments));
}

std::vector<RedisReply> ServiceClient::pipeline(const std::vector<RedisArguments> &commands)
{
    if (commands.empty())
        return {};
    std::vector<RedisReply> replies = m_redis->pipeline(commands);
    if (replies.size() != commands.size())
        throw unreachable();
    for (RedisReply &reply : replies)
        reply = checked(std::move(reply));
    return replies;
}

void ServiceClient::deliver(const std::string &receiver, const RedisArguments &fields)
{
    // Kept for a user who is away as long as the service keeps it.
    RedisArguments arguments {m_writer + ':' + std::to_string(++m_delivered),
        std::to_string(SharedLifetimes::fromEnvironment().waiting.count()), std::to_string(fields.size())};
    arguments.insert(arguments.end(), fields.begin(), fields.end());
    const auto now = std::chrono::steady_clock::now();
    const RedisReply reply = checked(
        m_redis->scriptUntil(scripts::kDeliver, {m_keys.userRequests(receiver), m_keys.inbox(receiver)},
            arguments, now + kWriteTime, now + kAnswerTime));
    if (reply->type != REDIS_REPLY_ARRAY || integerOf(reply->element[0]) != 1)
        throw CommandError(
            kExitFailed, "the service at " + m_endpoint.shown() + " took the message too late");
}

std::vector<std::string> ServiceClient::scanKeys()
{
    std::vector<std::string> keys;
    if (!scanTaggedKeys(*m_redis, m_keys, &keys))
        throw unreachable();
    return keys;
}

} // namespace timemu::command
