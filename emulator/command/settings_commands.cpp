// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// quorvel-emulator fault set|clear, latency and delay: settings for every
// process on the shared service, in the namespace's settings hash, which each
// process reads twice a second.
#include "command/service_actions.h"
#include "command/subcommands.h"
#include "service/request_operations.h"
#include "service/settings_fields.h"
#include <tim_emulator.h>

namespace timemu::command {

namespace {

constexpr int64_t kLongestDelay = kMaxDelay.count();

// Removes every field that starts with ARGV[1] (a fault's) at once.
const RedisScript kClearFaults {R"lua(
for _, field in ipairs(redis.call('HKEYS', KEYS[1])) do
    if string.sub(field, 1, #ARGV[1]) == ARGV[1] then
        redis.call('HDEL', KEYS[1], field)
    end
end
return 1
)lua"};

// An operation that starts no request is unknown: a usage error for the
// command, and no such thing for the console.
std::string checkedOperation(const std::string &operation)
{
    if (isRequestOperation(operation))
        return operation;
    throw CommandError(kExitUsage,
        "unknown operation \"" + operation + "\" (one of " + requestOperationList() + ")", Cause::NotFound);
}

} // namespace

void setFault(const CommandLine &line, const std::string &operation, const std::string &share,
    const std::string &code, const std::optional<std::string> &description)
{
    checkedOperation(operation);
    const double shareValue = parseShare(share, "SHARE");
    const int64_t codeValue = parseWhole(code, "CODE", INT32_MIN, INT32_MAX);
    if (shareValue == 0.0) {
        removeFault(line, operation);
        return;
    }
    ServiceClient client(line);
    std::string value = share + settings::kSeparator + std::to_string(codeValue);
    if (description)
        value += settings::kSeparator + *description;
    client.run({"HSET", client.keys().sharedSettings(), settings::operationField(settings::kFault, operation),
        value});
}

void removeFault(const CommandLine &line, const std::string &operation)
{
    checkedOperation(operation);
    ServiceClient client(line);
    client.run(
        {"HDEL", client.keys().sharedSettings(), settings::operationField(settings::kFault, operation)});
}

void clearFaults(const CommandLine &line)
{
    ServiceClient client(line);
    client.script(kClearFaults, {client.keys().sharedSettings()},
        {settings::operationField(settings::kFault, std::string())});
}

void setLatency(const CommandLine &line, const std::string &operation, const std::string &ms)
{
    checkedOperation(operation);
    const int64_t value = parseWhole(ms, "MS", 0, kLongestDelay);
    ServiceClient client(line);
    const std::string field = settings::operationField(settings::kLatency, operation);
    if (value == 0)
        client.run({"HDEL", client.keys().sharedSettings(), field});
    else
        client.run({"HSET", client.keys().sharedSettings(), field, std::to_string(value)});
}

void setDelay(const CommandLine &line, const std::string &ms)
{
    const int64_t value = parseWhole(ms, "MS", 0, kLongestDelay);
    ServiceClient client(line);
    client.run({"HSET", client.keys().sharedSettings(), settings::kDelay, std::to_string(value)});
}

void removeDelay(const CommandLine &line)
{
    ServiceClient client(line);
    client.run({"HDEL", client.keys().sharedSettings(), settings::kDelay});
}

int runFault(const CommandLine &line)
{
    const std::string &action = line.words[1];
    if (action == "clear") {
        if (line.words.size() != 2)
            throw usageError("usage: quorvel-emulator fault clear");
        clearFaults(line);
        return 0;
    }
    if (action != "set")
        throw usageError("unknown fault action \"" + action + "\" (set or clear)");
    if (line.words.size() < 5 || line.words.size() > 6)
        throw usageError("usage: quorvel-emulator fault set OPERATION SHARE CODE [DESCRIPTION]");
    const std::optional<std::string> description
        = line.words.size() == 6 ? std::optional<std::string>(line.words[5]) : std::nullopt;
    setFault(line, line.words[2], line.words[3], line.words[4], description);
    return 0;
}

int runLatency(const CommandLine &line)
{
    setLatency(line, line.words[1], line.words[2]);
    return 0;
}

int runDelay(const CommandLine &line)
{
    setDelay(line, line.words[1]);
    return 0;
}

} // namespace timemu::command
