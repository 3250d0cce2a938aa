/*
 * Brings a namespace to its starting state with the seed script, either through the router or on a
 * single connection, and can empty it first. A reset scans each master for the namespace's keys,
 * unlinks them through the router page by page, and seeds again only if that went through.
 */
#include "redis/shared_namespace.h"

#include "redis/shared_scripts.h"

#include <hiredis/hiredis.h>

namespace timemu {

namespace {

// The order is the script's KEYS[1] to KEYS[3]: the seeded mark, the group, its members.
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

bool seedNameSpaceOnConnect(RedisConnection &connection, const SharedKeys &keys)
{
    const RedisReply reply = connection.script(scripts::kSeed, seedKeys(keys), {});
    // An error that isClusterState() recognises does not count as a failure here; any other error
    // does.
    return !isError(reply) || isClusterState(reply.get());
}

bool resetNameSpace(RedisRouter &redis, const SharedKeys &keys)
{
    const bool emptied = redis.forEachMaster([&](RedisConnection &node) {
        std::string cursor = "0";
        do {
            // Cursor "0" both starts a SCAN and marks its end. A page may be empty before that, so
            // the loop goes by the cursor, not by the keys found.
            RedisReply page = node.run({"SCAN", cursor, "MATCH", keys.everyKeyPattern(), "COUNT", "1000"});
            if (isError(page) || page->type != REDIS_REPLY_ARRAY || page->elements != 2)
                return false;
            cursor = stringOf(page->element[0]);
            const redisReply *found = page->element[1];
            // One key a command: the keys of a page lie in many slots.
            std::vector<RedisArguments> unlinks;
            for (std::size_t i = 0; found->type == REDIS_REPLY_ARRAY && i < found->elements; ++i)
                unlinks.push_back({"UNLINK", stringOf(found->element[i])});
            if (!unlinks.empty() && redis.pipeline(unlinks).size() != unlinks.size())
                return false;
        } while (cursor != "0");
        return true;
    });
    return emptied && seedNameSpace(redis, keys);
}

} // namespace timemu
