#include "redis/shared_scripts.h"

#include <tim_emulator.h>

namespace timemu::scripts {

namespace {

// A write that takes effect once, and only in time. KEYS[1] marks the
// request as applied, with its result, for a minute, so that a request whose
// reply was lost asks again and learns what happened; ARGV[1] is the time
// (Unix ms on Redis's clock) after which it no longer applies, so that a
// request reported failed never takes effect later. The body is the function
// apply(keys, argv) of the remaining keys and arguments; it returns its
// result and, when it changed nothing, true (no mark then: asked again, it
// gives the same answer). Returns {1, result}
// once it took effect, now or before, and {0} when it came too late.
constexpr char kWriteOnceHead[] = R"lua(
local done = redis.call('GET', KEYS[1])
if done then
    return {1, done}
end
local now = redis.call('TIME')
if tonumber(now[1]) * 1000 + math.floor(tonumber(now[2]) / 1000) > tonumber(ARGV[1]) then
    return {0}
end
local keys, argv = {}, {}
for i = 2, #KEYS do
    keys[i - 1] = KEYS[i]
end
for i = 2, #ARGV do
    argv[i - 1] = ARGV[i]
end
local function apply(keys, argv)
)lua";
constexpr char kWriteOnceTail[] = R"lua(
end
local result, unchanged = apply(keys, argv)
result = tostring(result)
if not unchanged then
    redis.call('SET', KEYS[1], result, 'PX', 60000)
end
return {1, result}
)lua";

std::string writeOnce(const char *body)
{
    return std::string(kWriteOnceHead) + body + kWriteOnceTail;
}

} // namespace

// The notices are capped: a session reads its notice within a round trip,
// and one that is gone learns of its end from the session key.
const RedisScript kLogIn {writeOnce(R"lua(
local old = redis.call('HGET', keys[1], 'token')
redis.call('HSET', keys[1], 'token', argv[1], 'since', argv[2], 'host', argv[3], 'pid', argv[4])
if old then
    return redis.call('XADD', keys[2], 'MAXLEN', '~', '64', '*', 'kick', old)
end
return redis.call('XADD', keys[2], 'MAXLEN', '~', '64', '*', 'login', argv[1])
)lua")};

const RedisScript kLogOut {writeOnce(R"lua(
if redis.call('HGET', keys[1], 'token') ~= argv[1] then
    return 1, true
end
redis.call('DEL', keys[1])
return 1
)lua")};

// Stores files, each from keys[at] (hash), keys[at + 1] (pieces) and the
// arguments from argv[from]: size, expiry, piece count, pieces.
constexpr char kStoreFiles[] = R"lua(
local function storeFiles(keys, at, argv, from)
    while at < #keys do
        local file, pieces = keys[at], keys[at + 1]
        local count = tonumber(argv[from + 2])
        redis.call('DEL', pieces)
        for i = 1, count do
            redis.call('RPUSH', pieces, argv[from + 2 + i])
        end
        redis.call('HSET', file, 'size', argv[from], 'pieces', count)
        redis.call('EXPIRE', file, argv[from + 1])
        redis.call('EXPIRE', pieces, argv[from + 1])
        at = at + 2
        from = from + 3 + count
    end
end
)lua";

// The message and its files together, so that a failed send leaves no
// pieces behind.
const RedisScript kDeliver {kStoreFiles + writeOnce(R"lua(
local fields = tonumber(argv[1])
storeFiles(keys, 2, argv, fields + 2)
return redis.call('XADD', keys[1], '*', unpack(argv, 2, fields + 1))
)lua")};

const RedisScript kStoreFile {kStoreFiles + writeOnce(R"lua(
storeFiles(keys, 1, argv, 1)
return 1
)lua")};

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
redis.call('XADD', KEYS[2], 'MAXLEN', '~', '64', '*', 'kick', token)
redis.call('DEL', KEYS[1])
return 1
)lua"};

// Also when "seeded" survived what Redis lost of the lobby (an eviction).
const RedisScript kSeed {R"lua(
local fresh = redis.call('EXISTS', KEYS[1]) == 0
if fresh or redis.call('EXISTS', KEYS[2]) == 0 or redis.call('EXISTS', KEYS[3]) == 0 then
    if fresh or redis.call('LPOS', KEYS[3], 'echo') == false then
        redis.call('DEL', KEYS[3])
        redis.call('RPUSH', KEYS[3], 'echo')
    end
    redis.call('HSET', KEYS[2], 'type', '')
    redis.call('SET', KEYS[1], '1')
end
return 1
)lua"};

const RedisScript kAppendEvents {R"lua(
if tonumber(redis.call('GET', KEYS[2]) or '0') >= tonumber(ARGV[1]) then
    return 0
end
for i = 3, #ARGV do
    redis.call('XADD', KEYS[1], 'MAXLEN', '~', ARGV[2], '*', 'events', ARGV[i])
end
redis.call('SET', KEYS[2], ARGV[1], 'EX', 86400)
return 1
)lua"};

// The group scripts return the rules' codes by number.
static_assert(kCodeNoSuchGroup == 70009 && kCodeGroupExists == 70010 && kCodeAlreadyMember == 70011
    && kCodeNotMember == 70012);

const RedisScript kCreateGroup {writeOnce(R"lua(
if redis.call('EXISTS', keys[1]) == 1 then
    return 70010, true
end
redis.call('HSET', keys[1], 'type', '')
redis.call('DEL', keys[2])
redis.call('RPUSH', keys[2], argv[1])
return 0
)lua")};

const RedisScript kJoinGroup {writeOnce(R"lua(
if redis.call('EXISTS', keys[1]) == 0 then
    return 70009, true
end
if redis.call('LPOS', keys[2], argv[1]) then
    return 70011, true
end
redis.call('RPUSH', keys[2], argv[1])
return 0
)lua")};

const RedisScript kQuitGroup {writeOnce(R"lua(
if redis.call('EXISTS', keys[1]) == 0 then
    return 70009, true
end
if redis.call('LREM', keys[2], 1, argv[1]) == 0 then
    return 70012, true
end
return 0
)lua")};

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
