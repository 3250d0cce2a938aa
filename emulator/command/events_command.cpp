// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// quorvel-emulator events [--follow]: the events that the processes on the
// shared service appended to its stream, one JSON object a line.
#include "command/service_actions.h"
#include "command/subcommands.h"
#include <outside_text.h>

#include <hiredis/hiredis.h>

#include <algorithm>
#include <cstdio>

namespace timemu::command {

namespace {

constexpr std::chrono::milliseconds kBlock {1000};
constexpr char kPage[] = "500";

std::vector<EventEntry> entriesOf(const redisReply *entries)
{
    std::vector<EventEntry> out;
    for (std::size_t i = 0; entries && entries->type == REDIS_REPLY_ARRAY && i < entries->elements; ++i) {
        const redisReply *entry = entries->element[i];
        if (entry->type != REDIS_REPLY_ARRAY || entry->elements != 2)
            continue;
        EventEntry event {stringOf(entry->element[0]), {}};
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
                event.lines += quorvel::text::visibleText(lines.substr(start, end - start)) + '\n';
                start = end + 1;
            }
        }
        out.push_back(std::move(event));
    }
    return out;
}

// Prints each entry's lines and returns the last entry's id (or after).
std::string print(const std::vector<EventEntry> &entries, std::string after)
{
    for (const EventEntry &entry : entries) {
        std::fwrite(entry.lines.data(), 1, entry.lines.size(), stdout);
        after = entry.id;
    }
    std::fflush(stdout);
    return after;
}

} // namespace

std::vector<EventEntry> eventsAfter(ServiceClient &client, const std::string &after)
{
    return entriesOf(client.run({"XRANGE", client.keys().events(), '(' + after, "+", "COUNT", kPage}).get());
}

std::string latestEventId(ServiceClient &client)
{
    const RedisReply reply = client.run({"XREVRANGE", client.keys().events(), "+", "-", "COUNT", "1"});
    const std::vector<EventEntry> latest = entriesOf(reply.get());
    return latest.empty() ? std::string("0-0") : latest.front().id;
}

std::vector<EventEntry> waitForEvents(
    ServiceClient &client, const std::string &after, std::chrono::milliseconds block)
{
    const RedisReply reply
        = client.runBlocking({"XREAD", "COUNT", kPage, "BLOCK", std::to_string(block.count()), "STREAMS",
                                 client.keys().events(), after},
            block);
    // Nil when nothing came; otherwise [[stream, entries]].
    if (reply->type == REDIS_REPLY_ARRAY && reply->elements == 1 && reply->element[0]->elements == 2)
        return entriesOf(reply->element[0]->element[1]);
    return {};
}

int runEvents(const CommandLine &line)
{
    ServiceClient client(line);
    // What the stream holds now, page by page.
    std::string last = "0-0";
    for (;;) {
        const std::string next = print(eventsAfter(client, last), last);
        if (next == last)
            break;
        last = next;
    }
    if (!line.has("--follow"))
        return 0;
    for (;;)
        last = print(waitForEvents(client, last, kBlock), last);
}

} // namespace timemu::command
