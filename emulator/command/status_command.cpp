// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// quorvel-emulator status [--json]: sessions, groups, waiting messages and
// stored files of the namespace.
#include "command/identifier_bytes.h"
#include "command/service_actions.h"
#include "command/subcommands.h"
#include "events/event_line.h"
#include "shared_store/key_names.h"

#include <outside_text.h>

#include <hiredis/hiredis.h>

#include <algorithm>
#include <cstdio>

namespace timemu::command {

using quorvel::text::visibleText;

namespace {

// HGETALL answers with names and values in turn, hence the steps of 2 and the test that a value
// follows the name. A missing field gives an empty string, which wholeOf() turns into 0.
std::string field(const redisReply *hash, const char *name)
{
    for (std::size_t i = 0; hash && hash->type == REDIS_REPLY_ARRAY && i + 1 < hash->elements; i += 2) {
        if (stringOf(hash->element[i]) == name)
            return stringOf(hash->element[i + 1]);
    }
    return {};
}

// The text must be a number to its end: "42" gives 42, but "42x" gives 0, as does empty text. A
// number out of range becomes the nearest limit of long long, as strtoll does it.
long long wholeOf(const std::string &text)
{
    char *end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    return end && *end == '\0' ? value : 0;
}

struct Session {
    std::string user;
    // Milliseconds since the epoch of system_clock, which sinceText() turns into a time for both
    // kinds of output.
    long long sinceMs = 0;
    long long pid = 0;
    std::string host;
};
struct Group {
    std::string id;
    std::vector<std::string> members;
};
struct Waiting {
    std::string user;
    long long messages = 0;
};
struct StoredFile {
    std::string id;
    long long size = 0;
};

// The settings for every process, as the control hash holds them.
struct Setting {
    std::string field; // "delay", "latency:OPERATION", "fault:OPERATION"
    std::string value;
};

struct Status {
    std::vector<Session> sessions;
    std::vector<Group> groups;
    std::vector<Waiting> waiting;
    std::vector<StoredFile> files;
    std::vector<Setting> settings;
};

Status readStatus(ServiceClient &client)
{
    std::vector<KeyName> sessions, groups, inboxes, files;
    for (const std::string &key : client.scanKeys()) {
        const std::optional<KeyName> name = parseKeyName(key, client.keys().nameSpace());
        if (!name)
            continue;
        if (name->kind == 'u' && name->what == "session")
            sessions.push_back(*name);
        else if (name->kind == 'u' && name->what == "inbox")
            inboxes.push_back(*name);
        else if (name->kind == 'g' && name->what == "group")
            groups.push_back(*name);
        else if (name->what.rfind("file:", 0) == 0)
            files.push_back(
                {name->kind, SharedKeys::fileId(name->kind, name->id, name->what.substr(5)), "file"});
    }
    const auto byId = [](const KeyName &a, const KeyName &b) { return a.id < b.id; };
    for (auto *list : {&sessions, &groups, &inboxes, &files})
        std::sort(list->begin(), list->end(), byId);

    std::vector<RedisArguments> commands;
    for (const KeyName &name : sessions)
        commands.push_back({"HGETALL", client.keys().session(name.id)});
    for (const KeyName &name : groups)
        commands.push_back({"LRANGE", client.keys().members(name.id), "0", "-1"});
    for (const KeyName &name : inboxes)
        commands.push_back({"XLEN", client.keys().inbox(name.id)});
    for (const KeyName &name : files)
        commands.push_back({"HGETALL", client.keys().file(name.id)});
    commands.push_back({"HGETALL", client.keys().sharedSettings()});
    const std::vector<RedisReply> replies = client.pipeline(commands);

    Status status;
    std::size_t next = 0;
    for (const KeyName &name : sessions) {
        const redisReply *hash = replies[next++].get();
        if (hash->type == REDIS_REPLY_ARRAY && hash->elements > 0)
            status.sessions.push_back(
                {name.id, wholeOf(field(hash, "since")), wholeOf(field(hash, "pid")), field(hash, "host")});
    }
    for (const KeyName &name : groups) {
        const redisReply *list = replies[next++].get();
        Group group {name.id, {}};
        for (std::size_t i = 0; list->type == REDIS_REPLY_ARRAY && i < list->elements; ++i)
            group.members.push_back(stringOf(list->element[i]));
        status.groups.push_back(std::move(group));
    }
    for (const KeyName &name : inboxes) {
        const long long count = integerOf(replies[next++].get());
        if (count > 0)
            status.waiting.push_back({name.id, count});
    }
    for (const KeyName &name : files) {
        const redisReply *hash = replies[next++].get();
        if (hash->type == REDIS_REPLY_ARRAY && hash->elements > 0)
            status.files.push_back({name.id, wholeOf(field(hash, "size"))});
    }
    const redisReply *control = replies[next++].get();
    for (std::size_t i = 0; control->type == REDIS_REPLY_ARRAY && i + 1 < control->elements; i += 2)
        status.settings.push_back({stringOf(control->element[i]), stringOf(control->element[i + 1])});
    std::sort(status.settings.begin(), status.settings.end(),
        [](const Setting &a, const Setting &b) { return a.field < b.field; });
    return status;
}

std::string sinceText(long long ms)
{
    return isoTime(std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)));
}

// Every identifier and host name is outside text, escaped: one holding a
// newline cannot forge a line, nor an escape sequence reach the terminal.
std::string readable(const Status &status)
{
    std::string out = "sessions:\n";
    for (const Session &s : status.sessions)
        out += "  " + visibleText(s.user) + "  since " + sinceText(s.sinceMs) + "  process "
            + std::to_string(s.pid) + " on " + visibleText(s.host) + '\n';
    if (status.sessions.empty())
        out += "  (none)\n";
    out += "groups:\n";
    for (const Group &g : status.groups) {
        std::string members;
        for (const std::string &member : g.members)
            members += (members.empty() ? "" : ", ") + visibleText(member);
        out += "  " + visibleText(g.id) + ": " + (members.empty() ? "(no members)" : members) + '\n';
    }
    if (status.groups.empty())
        out += "  (none)\n";
    out += "waiting messages:\n";
    for (const Waiting &w : status.waiting)
        out += "  " + visibleText(w.user) + "  " + std::to_string(w.messages) + '\n';
    if (status.waiting.empty())
        out += "  (none)\n";
    out += "stored files:\n";
    for (const StoredFile &f : status.files)
        out += "  " + visibleText(f.id) + "  " + std::to_string(f.size) + " bytes\n";
    if (status.files.empty())
        out += "  (none)\n";
    out += "settings for every process:\n";
    for (const Setting &setting : status.settings)
        out += "  " + visibleText(setting.field) + "  " + visibleText(setting.value) + '\n';
    if (status.settings.empty())
        out += "  (none)\n";
    return out;
}

std::string json(const Status &status)
{
    std::string out = "{\"sessions\":[";
    for (std::size_t i = 0; i < status.sessions.size(); ++i) {
        const Session &s = status.sessions[i];
        out += (i ? "," : "") + ('{' + identifierMembers("user", s.user))
            + ",\"since\":" + jsonString(sinceText(s.sinceMs)) + ",\"process\":" + std::to_string(s.pid)
            + ",\"host\":" + jsonString(s.host) + '}';
    }
    out += "],\"groups\":[";
    for (std::size_t i = 0; i < status.groups.size(); ++i) {
        const Group &g = status.groups[i];
        out += (i ? "," : "") + std::string("{\"group\":") + jsonString(g.id) + ",\"members\":[";
        for (std::size_t k = 0; k < g.members.size(); ++k)
            out += (k ? "," : "") + jsonString(g.members[k]);
        out += "]}";
    }
    out += "],\"waiting\":[";
    for (std::size_t i = 0; i < status.waiting.size(); ++i) {
        const Waiting &w = status.waiting[i];
        out += (i ? "," : "") + ('{' + identifierMembers("user", w.user))
            + ",\"messages\":" + std::to_string(w.messages) + '}';
    }
    out += "],\"files\":[";
    for (std::size_t i = 0; i < status.files.size(); ++i) {
        const StoredFile &f = status.files[i];
        out += (i ? "," : "") + std::string("{\"file\":") + jsonString(f.id)
            + ",\"size\":" + std::to_string(f.size) + '}';
    }
    out += "],\"settings\":[";
    for (std::size_t i = 0; i < status.settings.size(); ++i) {
        const Setting &setting = status.settings[i];
        out += (i ? "," : "") + std::string("{\"setting\":") + jsonString(setting.field)
            + ",\"value\":" + jsonString(setting.value) + '}';
    }
    out += "]}";
    return out;
}

} // namespace

std::string statusJson(const CommandLine &line)
{
    ServiceClient client(line);
    return json(readStatus(client));
}

std::string statusText(const CommandLine &line)
{
    ServiceClient client(line);
    return readable(readStatus(client));
}

int runStatus(const CommandLine &line)
{
    const std::string out = line.has("--json") ? statusJson(line) + '\n' : statusText(line);
    std::fputs(out.c_str(), stdout);
    return 0;
}

} // namespace timemu::command
