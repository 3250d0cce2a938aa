// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "shared_store/shared_namespace.h"

#include "shared_store/shared_scripts.h"

#include <hiredis/hiredis.h>

#include <algorithm>

namespace timemu {

namespace {

constexpr std::size_t kUnlinkPage = 1000;

bool endsWith(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// One key a command: on a cluster the keys lie in many slots.
bool unlinkAll(RedisRouter &redis, const std::vector<std::string> &keys)
{
    for (std::size_t first = 0; first < keys.size(); first += kUnlinkPage) {
        std::vector<RedisArguments> unlinks;
        for (std::size_t i = first; i < std::min(keys.size(), first + kUnlinkPage); ++i)
            unlinks.push_back({"UNLINK", keys[i]});
        if (redis.pipeline(unlinks).size() != unlinks.size())
            return false;
    }
    return true;
}

RedisArguments seedKeys(const SharedKeys &keys)
{
    const std::string lobby = "lobby";
    return {keys.seeded(), keys.group(lobby), keys.members(lobby)};
}

} // namespace

bool seedNameSpace(RedisRouter &redis, const SharedKeys &keys)
{
    return !isError(redis.script(scripts::kSeed, seedKeys(keys), {}));
}

RedisConnection::ConnectHook seedNameSpaceOnConnect(const SharedKeys &keys)
{
    // The script is read at each connection: a service may be made while
    // the program's statics are, before the scripts are there.
    const auto seed = [seeded = seedKeys(keys)] {
        RedisArguments eval {"EVAL", scripts::kSeed.source, std::to_string(seeded.size())};
        eval.insert(eval.end(), seeded.begin(), seeded.end());
        return std::vector<RedisArguments> {std::move(eval)};
    };
    return {seed, [](const std::vector<RedisReply> &replies) {
                return !isError(replies[0]) || isClusterState(replies[0].get());
            }};
}

bool scanTaggedKeys(RedisRouter &redis, const SharedKeys &keys, std::vector<std::string> *found)
{
    // Every master holds a part of them.
    return redis.forEachMaster([&](RedisConnection &node) {
        std::string cursor = "0";
        do {
            RedisReply page = node.run({"SCAN", cursor, "MATCH", keys.taggedKeyPattern(), "COUNT", "1000"});
            if (isError(page) || page->type != REDIS_REPLY_ARRAY || page->elements != 2)
                return false;
            cursor = stringOf(page->element[0]);
            const redisReply *names = page->element[1];
            for (std::size_t i = 0; names->type == REDIS_REPLY_ARRAY && i < names->elements; ++i)
                found->push_back(stringOf(names->element[i]));
        } while (cursor != "0");
        return true;
    });
}

bool resetNameSpace(RedisRouter &redis, const SharedKeys &keys)
{
    std::vector<std::string> found;
    if (!scanTaggedKeys(redis, keys, &found))
        return false;
    // Every session ends with a notice, which its process reads within a
    // second; the notices stay for their lease, so that no process takes
    // the end of its session for Redis having lost its data.
    const std::string userKeys = keys.nameSpace() + ":{u:";
    const std::string session = "}:session";
    std::vector<std::string> sessions;
    std::vector<std::string> others;
    for (std::string &key : found) {
        if (key.compare(0, userKeys.size(), userKeys) == 0 && endsWith(key, session))
            sessions.push_back(std::move(key));
        else
            others.push_back(std::move(key));
    }
    std::vector<std::string> gone;
    for (std::string &key : others) {
        const bool noticesOfASession = endsWith(key, "}:notices")
            && std::find(sessions.begin(), sessions.end(), key.substr(0, key.size() - 7) + "session")
                != sessions.end();
        if (!noticesOfASession)
            gone.push_back(std::move(key));
    }
    if (!unlinkAll(redis, gone) || !unlinkAll(redis, keys.untaggedKeys()))
        return false;
    for (const std::string &key : sessions) {
        const std::string notices = key.substr(0, key.size() - 7) + "notices";
        if (isError(redis.script(scripts::kKick, {key, notices}, {"reset"})))
            return false;
    }
    return seedNameSpace(redis, keys);
}

} // namespace timemu
