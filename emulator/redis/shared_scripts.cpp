#include "redis/shared_scripts.h"

#include <tim_emulator.h>

namespace timemu::scripts {

// The notices are capped: a session reads its notice within a round trip,
// and one that is gone learns of its end from the session key.
const RedisScript kLogIn {R"lua(
local old = redis.call('HGET', KEYS[1], 'token')
redis.call('HSET', KEYS[1], 'token', ARGV[1], 'since', ARGV[2], 'host', ARGV[3], 'pid', ARGV[4])
if old then
    return redis.call('XADD', KEYS[2], 'MAXLEN', '~', '64', '*', 'kick', old)
end
return redis.call('XADD', KEYS[2], 'MAXLEN', '~', '64', '*', 'login', ARGV[1])
)lua"};

const RedisScript kLogOut {R"lua(
if redis.call('HGET', KEYS[1], 'token') == ARGV[1] then
    redis.call('DEL', KEYS[1])
end
return 1
)lua"};

// A session key without notices means that Redis lost its data (a restart
// without persistence): the session is restored. A kick leaves its notice.
const RedisScript kResume {R"lua(
local token = redis.call('HGET', KEYS[1], 'token')
if token == ARGV[1] then
    return 1
end
if not token and redis.call('EXISTS', KEYS[2]) == 0 then
    redis.call('HSET', KEYS[1], 'token', ARGV[1], 'since', ARGV[2], 'host', ARGV[3], 'pid', ARGV[4])
    redis.call('XADD', KEYS[2], 'MAXLEN', '~', '64', '*', 'login', ARGV[1])
    return 1
end
return 0
)lua"};

const RedisScript kKick {R"lua(
local token = redis.call('HGET', KEYS[1], 'token')
if not token then
    return 0
end
redis.call('XADD', KEYS[2], 'MAXLEN', '~', '64', '*', 'kick', token, 'reason', 'kicked')
redis.call('DEL', KEYS[1])
return 1
)lua"};

const RedisScript kSeed {R"lua(
if redis.call('SET', KEYS[1], '1', 'NX') then
    redis.call('DEL', KEYS[3])
    redis.call('HSET', KEYS[2], 'type', '')
    redis.call('RPUSH', KEYS[3], 'echo')
end
return 1
)lua"};

// The group scripts return the rules' codes by number.
static_assert(kCodeNoSuchGroup == 70009 && kCodeGroupExists == 70010 && kCodeAlreadyMember == 70011
    && kCodeNotMember == 70012);

const RedisScript kCreateGroup {R"lua(
if redis.call('EXISTS', KEYS[1]) == 1 then
    return 70010
end
redis.call('HSET', KEYS[1], 'type', '')
redis.call('DEL', KEYS[2])
redis.call('RPUSH', KEYS[2], ARGV[1])
return 0
)lua"};

const RedisScript kJoinGroup {R"lua(
if redis.call('EXISTS', KEYS[1]) == 0 then
    return 70009
end
if redis.call('LPOS', KEYS[2], ARGV[1]) then
    return 70011
end
redis.call('RPUSH', KEYS[2], ARGV[1])
return 0
)lua"};

const RedisScript kQuitGroup {R"lua(
if redis.call('EXISTS', KEYS[1]) == 0 then
    return 70009
end
if redis.call('LREM', KEYS[2], 1, ARGV[1]) == 0 then
    return 70012
end
return 0
)lua"};

const RedisScript kGroupMembers {R"lua(
if redis.call('EXISTS', KEYS[1]) == 0 then
    return {70009}
end
if ARGV[1] and not redis.call('LPOS', KEYS[2], ARGV[1]) then
    return {70012}
end
local reply = redis.call('LRANGE', KEYS[2], 0, -1)
table.insert(reply, 1, 0)
return reply
)lua"};

} // namespace timemu::scripts
