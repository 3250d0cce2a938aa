// quorvel-emulator status [--json]: sessions, groups, waiting messages and
// stored files of the namespace.
#include "command/service_client.h"
#include "command/subcommands.h"
#include "events/event_line.h"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <cstdio>

namespace timemu::command {

namespace {

// A key of the layout: "NAMESPACE:{KIND:ID}:WHAT", its identifier decoded.
struct KeyName {
    char kind = 0;
    std::string id;
    std::string what;
};

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<KeyName> parseKey(const std::string &key, const std::string &nameSpace)
{
    const std::string prefix = nameSpace + ":{";
    if (key.compare(0, prefix.size(), prefix) != 0 || key.size() < prefix.size() + 2 || key[prefix.size() + 1] != ':')
        return std::nullopt;
    const std::size_t idStart = prefix.size() + 2;
    const std::size_t close = key.find("}:", idStart);
    if (close == std::string::npos)
        return std::nullopt;
    KeyName name;
    name.kind = key[prefix.size()];
    name.what = key.substr(close + 2);
    for (std::size_t i = idStart; i < close; ++i) {
        if (key[i] == '%' && i + 2 < close && hexValue(key[i + 1]) >= 0 && hexValue(key[i + 2]) >= 0) {
            name.id += static_cast<char>(hexValue(key[i + 1]) * 16 + hexValue(key[i + 2]));
            i += 2;
        } else {
            name.id += key[i];
        }
    }
    return name;
}

std::string field(const redisReply *hash, const char *name)
{
    for (std::size_t i = 0; hash && hash->type == REDIS_REPLY_ARRAY && i + 1 < hash->elements; i += 2) {
        if (stringOf(hash->element[i]) == name)
            return stringOf(hash->element[i + 1]);
    }
    return {};
}

long long wholeOf(const std::string &text)
{
    char *end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    return end && *end == '\0' ? value : 0;
}

struct Session {
    std::string user;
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

struct Status {
    std::vector<Session> sessions;
    std::vector<Group> groups;
    std::vector<Waiting> waiting;
    std::vector<StoredFile> files;
};

Status readStatus(ServiceClient &client)
{
    std::vector<KeyName> sessions, groups, inboxes, files;
    for (const std::string &key : client.scanKeys()) {
        const std::optional<KeyName> name = parseKey(key, client.keys().nameSpace());
        if (!name)
            continue;
        if (name->kind == 'u' && name->what == "session")
            sessions.push_back(*name);
        else if (name->kind == 'u' && name->what == "inbox")
            inboxes.push_back(*name);
        else if (name->kind == 'g' && name->what == "group")
            groups.push_back(*name);
        else if (name->what.rfind("file:", 0) == 0)
            files.push_back({name->kind, SharedKeys::fileId(name->kind, name->id, name->what.substr(5)), "file"});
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
    const std::vector<RedisReply> replies = client.pipeline(commands);

    Status status;
    std::size_t next = 0;
    for (const KeyName &name : sessions) {
        const redisReply *hash = replies[next++].get();
        if (hash->type == REDIS_REPLY_ARRAY && hash->elements > 0)
            status.sessions.push_back({name.id, wholeOf(field(hash, "since")), wholeOf(field(hash, "pid")),
                field(hash, "host")});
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
    return status;
}

std::string sinceText(long long ms)
{
    return isoTime(std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)));
}

void printReadable(const Status &status)
{
    std::printf("sessions:\n");
    for (const Session &s : status.sessions)
        std::printf("  %s  since %s  process %lld on %s\n", s.user.c_str(), sinceText(s.sinceMs).c_str(), s.pid,
            s.host.c_str());
    if (status.sessions.empty())
        std::printf("  (none)\n");
    std::printf("groups:\n");
    for (const Group &g : status.groups) {
        std::string members;
        for (const std::string &member : g.members)
            members += (members.empty() ? "" : ", ") + member;
        std::printf("  %s: %s\n", g.id.c_str(), members.empty() ? "(no members)" : members.c_str());
    }
    if (status.groups.empty())
        std::printf("  (none)\n");
    std::printf("waiting messages:\n");
    for (const Waiting &w : status.waiting)
        std::printf("  %s  %lld\n", w.user.c_str(), w.messages);
    if (status.waiting.empty())
        std::printf("  (none)\n");
    std::printf("stored files:\n");
    for (const StoredFile &f : status.files)
        std::printf("  %s  %lld bytes\n", f.id.c_str(), f.size);
    if (status.files.empty())
        std::printf("  (none)\n");
}

void printJson(const Status &status)
{
    std::string out = "{\"sessions\":[";
    for (std::size_t i = 0; i < status.sessions.size(); ++i) {
        const Session &s = status.sessions[i];
        out += (i ? "," : "") + std::string("{\"user\":") + jsonString(s.user) + ",\"since\":"
            + jsonString(sinceText(s.sinceMs)) + ",\"process\":" + std::to_string(s.pid)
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
        out += (i ? "," : "") + std::string("{\"user\":") + jsonString(w.user)
            + ",\"messages\":" + std::to_string(w.messages) + '}';
    }
    out += "],\"files\":[";
    for (std::size_t i = 0; i < status.files.size(); ++i) {
        const StoredFile &f = status.files[i];
        out += (i ? "," : "") + std::string("{\"file\":") + jsonString(f.id) + ",\"size\":" + std::to_string(f.size)
            + '}';
    }
    out += "]}\n";
    std::fputs(out.c_str(), stdout);
}

} // namespace

int runStatus(const CommandLine &line)
{
    ServiceClient client(line);
    const Status status = readStatus(client);
    if (line.has("--json"))
        printJson(status);
    else
        printReadable(status);
    return 0;
}

} // namespace timemu::command
