// quorvel-emulator fault set|clear, latency and delay: settings for every
// process on the shared service, in the namespace's settings hash, which each
// process reads twice a second.
#include "command/service_client.h"
#include "command/subcommands.h"
#include "service/request_operations.h"
#include <tim_emulator.h>

namespace timemu::command {

namespace {

constexpr int64_t kLongestDelay = kMaxDelay.count();

// Removes every "fault:" field at once.
const RedisScript kClearFaults {R"lua(
for _, field in ipairs(redis.call('HKEYS', KEYS[1])) do
    if string.sub(field, 1, 6) == 'fault:' then
        redis.call('HDEL', KEYS[1], field)
    end
end
return 1
)lua"};

std::string checkedOperation(const std::string &operation)
{
    if (isRequestOperation(operation))
        return operation;
    std::string known;
    for (const char *name : kRequestOperations)
        known += (known.empty() ? "" : ", ") + std::string(name);
    throw usageError("unknown operation \"" + operation + "\" (one of " + known + ")");
}

} // namespace

int runFault(const CommandLine &line)
{
    const std::string &action = line.words[1];
    if (action == "clear") {
        if (line.words.size() != 2)
            throw usageError("usage: quorvel-emulator fault clear");
        ServiceClient client(line);
        client.script(kClearFaults, {client.keys().sharedSettings()}, {});
        return 0;
    }
    if (action != "set")
        throw usageError("unknown fault action \"" + action + "\" (set or clear)");
    if (line.words.size() < 5 || line.words.size() > 6)
        throw usageError("usage: quorvel-emulator fault set OPERATION SHARE CODE [DESCRIPTION]");
    const std::string operation = checkedOperation(line.words[2]);
    const double share = parseShare(line.words[3], "SHARE");
    const int64_t code = parseWhole(line.words[4], "CODE", INT32_MIN, INT32_MAX);
    ServiceClient client(line);
    const std::string field = "fault:" + operation;
    if (share == 0.0) {
        client.run({"HDEL", client.keys().sharedSettings(), field});
        return 0;
    }
    std::string value = line.words[3] + ':' + std::to_string(code);
    if (line.words.size() == 6)
        value += ':' + line.words[5];
    client.run({"HSET", client.keys().sharedSettings(), field, value});
    return 0;
}

int runLatency(const CommandLine &line)
{
    const std::string operation = checkedOperation(line.words[1]);
    const int64_t ms = parseWhole(line.words[2], "MS", 0, kLongestDelay);
    ServiceClient client(line);
    const std::string field = "latency:" + operation;
    if (ms == 0)
        client.run({"HDEL", client.keys().sharedSettings(), field});
    else
        client.run({"HSET", client.keys().sharedSettings(), field, std::to_string(ms)});
    return 0;
}

int runDelay(const CommandLine &line)
{
    const int64_t ms = parseWhole(line.words[1], "MS", 0, kLongestDelay);
    ServiceClient client(line);
    client.run({"HSET", client.keys().sharedSettings(), "delay", std::to_string(ms)});
    return 0;
}

} // namespace timemu::command
