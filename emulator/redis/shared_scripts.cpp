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
local done = call('GET', KEYS[1])
if done then
    return {1, done}
end
local now = call('TIME')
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
    call('SET', KEYS[1], result, 'PX', 60000)
end
return {1, result}
)lua";

// Every script calls Redis through call(), which names the command that the
// user's ACL lacks: Redis's own refusal inside a script does not.
constexpr char kAclChecked[] = R"lua(
local function call(command, ...)
    if not redis.acl_check_cmd(command, ...) then
        error({err = "NOPERM this user has no permissions to run the '" .. string.lower(command) .. "' command"})
    end
    return redis.call(command, ...)
end
)lua";

std::string checked(const char *body)
{
    return std::string(kAclChecked) + body;
}

// prelude: functions that the body uses.
std::string writeOnce(const char *body, const char *prelude = "")
{
    return std::string(kAclChecked) + prelude + kWriteOnceHead + body + kWriteOnceTail;
}

} // namespace

// The notices are capped: a session reads its notice within a round trip,
// and one that is gone learns of its end from the session key.
const RedisScript kLogIn {writeOnce(R"lua(
local old = call('HGET', keys[1], 'token')
call('HSET', keys[1], 'token', argv[1], 'since', argv[2], 'host', argv[3], 'pid', argv[4])
if old then
    return call('XADD', keys[2], 'MAXLEN', '~', '64', '*', 'kick', old)
end
return call('XADD', keys[2], 'MAXLEN', '~', '64', '*', 'login', argv[1])
)lua")};

const RedisScript kLogOut {writeOnce(R"lua(
if call('HGET', keys[1], 'token') ~= argv[1] then
    return 1, true
end
call('DEL', keys[1])
return 1
)lua")};

// Stores files, each from keys[at] (hash), keys[at + 1] (pieces) and the
// arguments from argv[from]: size, expiry, piece count, pieces.
constexpr char kStoreFiles[] = R"lua(
local function storeFiles(keys, at, argv, from)
    while at < #keys do
        local file, pieces = keys[at], keys[at + 1]
        local count = tonumber(argv[from + 2])
        call('DEL', pieces)
        for i = 1, count do
            call('RPUSH', pieces, argv[from + 2 + i])
        end
        call('HSET', file, 'size', argv[from], 'pieces', count)
        call('EXPIRE', file, argv[from + 1])
        call('EXPIRE', pieces, argv[from + 1])
        at = at + 2
        from = from + 3 + count
    end
end
)lua";

// The message and its files together, so that a failed send leaves no
// pieces behind.
const RedisScript kDeliver {writeOnce(R"lua(
local fields = tonumber(argv[1])
storeFiles(keys, 2, argv, fields + 2)
return call('XADD', keys[1], '*', unpack(argv, 2, fields + 1))
)lua",
    kStoreFiles)};

const RedisScript kStoreFile {writeOnce(R"lua(
storeFiles(keys, 1, argv, 1)
return 1
)lua",
    kStoreFiles)};

// A session key without notices means that Redis lost its data (a restart
// without persistence): the session is restored. A kick leaves its notice.
const RedisScript kResume {checked(R"lua(
local token = call('HGET', KEYS[1], 'token')
if token == ARGV[1] then
    return 1
end
if not token and call('EXISTS', KEYS[2]) == 0 then
    call('HSET', KEYS[1], 'token', ARGV[1], 'since', ARGV[2], 'host', ARGV[3], 'pid', ARGV[4])
    call('XADD', KEYS[2], 'MAXLEN', '~', '64', '*', 'login', ARGV[1])
    return 1
end
return 0
)lua")};

const RedisScript kKick {checked(R"lua(
local token = call('HGET', KEYS[1], 'token')
if not token then
    return 0
end
call('XADD', KEYS[2], 'MAXLEN', '~', '64', '*', 'kick', token)
call('DEL', KEYS[1])
return 1
)lua")};

// Also when "seeded" survived what Redis lost of the lobby (an eviction).
const RedisScript kSeed {checked(R"lua(
local fresh = call('EXISTS', KEYS[1]) == 0
if fresh or call('EXISTS', KEYS[2]) == 0 or call('EXISTS', KEYS[3]) == 0 then
    if fresh or call('LPOS', KEYS[3], 'echo') == false then
        call('DEL', KEYS[3])
        call('RPUSH', KEYS[3], 'echo')
    end
    call('HSET', KEYS[2], 'type', '')
    call('SET', KEYS[1], '1')
end
return 1
)lua")};

const RedisScript kAppendEvents {checked(R"lua(
if tonumber(call('GET', KEYS[2]) or '0') >= tonumber(ARGV[1]) then
    return 0
end
for i = 3, #ARGV do
    call('XADD', KEYS[1], 'MAXLEN', '~', ARGV[2], '*', 'events', ARGV[i])
end
call('SET', KEYS[2], ARGV[1], 'EX', 86400)
return 1
)lua")};

// The group scripts return the rules' codes by number.
static_assert(kCodeNoSuchGroup == 70009 && kCodeGroupExists == 70010 && kCodeAlreadyMember == 70011
    && kCodeNotMember == 70012);

const RedisScript kCreateGroup {writeOnce(R"lua(
if call('EXISTS', keys[1]) == 1 then
    return 70010, true
end
call('HSET', keys[1], 'type', '')
call('DEL', keys[2])
call('RPUSH', keys[2], argv[1])
return 0
)lua")};

const RedisScript kJoinGroup {writeOnce(R"lua(
if call('EXISTS', keys[1]) == 0 then
    return 70009, true
end
if call('LPOS', keys[2], argv[1]) then
    return 70011, true
end
call('RPUSH', keys[2], argv[1])
return 0
)lua")};

const RedisScript kQuitGroup {writeOnce(R"lua(
if call('EXISTS', keys[1]) == 0 then
    return 70009, true
end
if call('LREM', keys[2], 1, argv[1]) == 0 then
    return 70012, true
end
return 0
)lua")};

const RedisScript kGroupMembers {checked(R"lua(
if call('EXISTS', KEYS[1]) == 0 then
    return {70009}
end
if ARGV[1] and not call('LPOS', KEYS[2], ARGV[1]) then
    return {70012}
end
local reply = call('LRANGE', KEYS[2], 0, -1)
table.insert(reply, 1, 0)
return reply
)lua")};

} // namespace timemu::scripts
