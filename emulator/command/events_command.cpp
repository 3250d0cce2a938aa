// quorvel-emulator events [--follow]: the events that the processes on the
// shared service appended to its stream, one JSON object a line.
#include "command/service_client.h"
#include "command/subcommands.h"
#include "events/outside_text.h"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <cstdio>

namespace timemu::command {

namespace {

constexpr std::chrono::milliseconds kBlock {1000};
constexpr char kPage[] = "500";

// Prints each entry's event and returns the last entry's id (or after).
std::string printEntries(const redisReply *entries, std::string after)
{
    for (std::size_t i = 0; entries && entries->type == REDIS_REPLY_ARRAY && i < entries->elements; ++i) {
        const redisReply *entry = entries->element[i];
        if (entry->type != REDIS_REPLY_ARRAY || entry->elements != 2)
            continue;
        after = stringOf(entry->element[0]);
        const redisReply *fields = entry->element[1];
        // "events": one or more lines, each ending in a newline. What the
        // processes wrote holds no control character; anything else that
        // holds one shows it escaped.
        for (std::size_t k = 0; fields->type == REDIS_REPLY_ARRAY && k + 1 < fields->elements; k += 2) {
            if (stringOf(fields->element[k]) != "events")
                continue;
            const std::string lines = stringOf(fields->element[k + 1]);
            for (std::size_t start = 0; start < lines.size();) {
                const std::size_t end = std::min(lines.find('\n', start), lines.size());
                const std::string line = visibleText(lines.substr(start, end - start)) + '\n';
                std::fwrite(line.data(), 1, line.size(), stdout);
                start = end + 1;
            }
        }
    }
    std::fflush(stdout);
    return after;
}

} // namespace

int runEvents(const CommandLine &line)
{
    ServiceClient client(line);
    const std::string stream = client.keys().events();
    // What the stream holds now, page by page.
    std::string last = "0-0";
    for (;;) {
        const RedisReply page = client.run({"XRANGE", stream, '(' + last, "+", "COUNT", kPage});
        const std::string next = printEntries(page.get(), last);
        if (next == last)
            break;
        last = next;
    }
    if (!line.has("--follow"))
        return 0;
    for (;;) {
        const RedisReply reply = client.runBlocking(
            {"XREAD", "COUNT", kPage, "BLOCK", std::to_string(kBlock.count()), "STREAMS", stream, last}, kBlock);
        // Nil when nothing came; otherwise [[stream, entries]].
        if (reply->type == REDIS_REPLY_ARRAY && reply->elements == 1 && reply->element[0]->elements == 2)
            last = printEntries(reply->element[0]->element[1], last);
    }
}

} // namespace timemu::command
