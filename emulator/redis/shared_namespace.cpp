#include "redis/shared_namespace.h"

#include "redis/shared_scripts.h"

#include <hiredis/hiredis.h>

namespace timemu {

bool seedNameSpace(RedisConnection &connection, const SharedKeys &keys)
{
    const std::string lobby = "lobby";
    return !isError(connection.script(scripts::kSeed, {keys.seeded(), keys.group(lobby), keys.members(lobby)}, {}));
}

bool resetNameSpace(RedisConnection &connection, const SharedKeys &keys)
{
    std::string cursor = "0";
    do {
        RedisReply page = connection.run({"SCAN", cursor, "MATCH", keys.everyKeyPattern(), "COUNT", "1000"});
        if (isError(page) || page->type != REDIS_REPLY_ARRAY || page->elements != 2)
            return false;
        cursor = stringOf(page->element[0]);
        const redisReply *found = page->element[1];
        if (found->type == REDIS_REPLY_ARRAY && found->elements > 0) {
            RedisArguments unlink {"UNLINK"};
            for (std::size_t i = 0; i < found->elements; ++i)
                unlink.push_back(stringOf(found->element[i]));
            if (isError(connection.run(unlink)))
                return false;
        }
    } while (cursor != "0");
    return seedNameSpace(connection, keys);
}

} // namespace timemu
