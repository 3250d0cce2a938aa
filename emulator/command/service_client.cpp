#include "command/service_client.h"

#include "redis/shared_namespace.h"
#include "redis/shared_scripts.h"

#include <hiredis/hiredis.h>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace timemu::command {

namespace {

std::string fromEnvironment(const char *variable)
{
    const char *value = std::getenv(variable);
    return value ? value : "";
}

RedisEndpoint endpointOf(const CommandLine &line)
{
    const std::string url = line.value("--service").value_or(fromEnvironment("QUORVEL_EMULATOR_SERVICE"));
    if (url.empty())
        throw usageError("no service: give --service URL or set QUORVEL_EMULATOR_SERVICE");
    std::string error;
    std::optional<RedisEndpoint> endpoint = parseRedisUrl(url, &error);
    // The URL itself is not repeated: it may hold a password.
    if (!endpoint)
        throw usageError("the service's URL is wrong: " + error);
    return *endpoint;
}

std::string nameSpaceOf(const CommandLine &line)
{
    std::string nameSpace = line.value("--namespace").value_or(fromEnvironment("QUORVEL_EMULATOR_NAMESPACE"));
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
    , m_connection(std::make_unique<RedisRouter>(m_endpoint, RedisConnection::Timeouts {}))
    , m_writer(newWriter())
{
    // A fresh namespace gets its starting state, as a process of the service gives it.
    m_connection->setConnectHook(
        [this](RedisConnection &connection) { return seedNameSpaceOnConnect(connection, m_keys); });
}

CommandError ServiceClient::unreachable() const
{
    return CommandError(kExitFailed, "the service at " + m_endpoint.shown() + " is unreachable");
}

void ServiceClient::resetNameSpace()
{
    if (!timemu::resetNameSpace(*m_connection, m_keys))
        throw unreachable();
}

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
    return checked(m_connection->run(arguments));
}

RedisReply ServiceClient::runBlocking(const RedisArguments &arguments, std::chrono::milliseconds block)
{
    return checked(m_connection->runBlocking(arguments, block));
}

RedisReply ServiceClient::script(const RedisScript &script, const RedisArguments &keys, const RedisArguments &arguments)
{
    return checked(m_connection->script(script, keys, arguments));
}

std::vector<RedisReply> ServiceClient::pipeline(const std::vector<RedisArguments> &commands)
{
    if (commands.empty())
        return {};
    std::vector<RedisReply> replies = m_connection->pipeline(commands);
    if (replies.size() != commands.size())
        throw unreachable();
    for (RedisReply &reply : replies)
        reply = checked(std::move(reply));
    return replies;
}

void ServiceClient::deliver(const std::string &receiver, const RedisArguments &fields)
{
    RedisArguments arguments {std::to_string(fields.size())};
    arguments.insert(arguments.end(), fields.begin(), fields.end());
    const auto now = std::chrono::steady_clock::now();
    const std::string mark = m_keys.userRequest(receiver, m_writer + ':' + std::to_string(++m_delivered));
    const RedisReply reply = checked(m_connection->scriptUntil(
        scripts::kDeliver, {mark, m_keys.inbox(receiver)}, arguments, now + kWriteTime, now + kAnswerTime));
    if (reply->type != REDIS_REPLY_ARRAY || integerOf(reply->element[0]) != 1)
        throw CommandError(kExitFailed, "the service at " + m_endpoint.shown() + " took the message too late");
}

std::vector<std::string> ServiceClient::scanKeys()
{
    std::vector<std::string> keys;
    // Every master holds a part of them.
    const bool scanned = m_connection->forEachMaster([&](RedisConnection &node) {
        std::string cursor = "0";
        do {
            const RedisReply page
                = checked(node.run({"SCAN", cursor, "MATCH", m_keys.everyKeyPattern(), "COUNT", "1000"}));
            if (page->type != REDIS_REPLY_ARRAY || page->elements != 2)
                throw CommandError(
                    kExitFailed, "the service at " + m_endpoint.shown() + " gave an odd reply to SCAN");
            cursor = stringOf(page->element[0]);
            const redisReply *found = page->element[1];
            for (std::size_t i = 0; found->type == REDIS_REPLY_ARRAY && i < found->elements; ++i)
                keys.push_back(stringOf(found->element[i]));
        } while (cursor != "0");
        return true;
    });
    if (!scanned)
        throw unreachable();
    return keys;
}

} // namespace timemu::command
