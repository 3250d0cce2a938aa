// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "shared_store/shared_scripts.h"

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
// gives the same answer). Returns, through answer(), {1, result} once it
// took effect, now or before, and {0} when it came too late.
constexpr char kAnswerWithResult[] = R"lua(
local function answer(applied, result)
    if applied then
        return {1, result}
    end
    return {0}
end
)lua";
constexpr char kWriteOnceHead[] = R"lua(
local done = call('GET', KEYS[1])
if done then
    return answer(true, done)
end
local now = call('TIME')
if tonumber(now[1]) * 1000 + math.floor(tonumber(now[2]) / 1000) > tonumber(ARGV[1]) then
    return answer(false)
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
return answer(true, result)
)lua";

// Every script calls Redis through call(), which names the command that the
// user's ACL lacks: Redis's own refusal inside a script does not. The ACL
// is asked only once a command failed, so that a call costs one call.
constexpr char kAclChecked[] = R"lua(
local function call(command, ...)
    local reply = redis.pcall(command, ...)
    if type(reply) == 'table' and reply.err then
        if not redis.acl_check_cmd(command, ...) then
            error({err = "NOPERM this user has no permissions to run the '" .. string.lower(command) .. "' command"})
        end
        error(reply)
    end
    return reply
end
)lua";

std::string checked(const char *body)
{
    return std::string(kAclChecked) + body;
}

// prelude: functions that the body uses.
std::string writeOnce(const char *body, const char *prelude = "")
{
    return std::string(kAclChecked) + kAnswerWithResult + prelude + kWriteOnceHead + body + kWriteOnceTail;
}

} // namespace

// The notices are capped: a session reads its notice within a round trip,
// and one that is gone learns of its end from the session key. Session and
// notices hold a lease, which the session's process renews.
const RedisScript kLogIn {writeOnce(R"lua(
local old = call('HGET', keys[1], 'token')
call('HSET', keys[1], 'token', argv[1], 'since', argv[2], 'host', argv[3], 'pid', argv[4])
call('PEXPIRE', keys[1], argv[5])
local id
if old then
    id = call('XADD', keys[2], 'MAXLEN', '~', '64', '*', 'kick', old, 'reason', 'replaced')
else
    id = call('XADD', keys[2], 'MAXLEN', '~', '64', '*', 'login', argv[1])
end
call('PEXPIRE', keys[2], argv[5])
return id
)lua")};

// The notices stay until their lease ends, for a session that this one's
// log-in replaced and that has not read its notice yet.
const RedisScript kLogOut {writeOnce(R"lua(
if call('HGET', keys[1], 'token') ~= argv[1] then
    return 1, true
end
call('DEL', keys[1])
if call('XLEN', keys[3]) == 0 then
    call('DEL', keys[3])
end
return 1
)lua")};

// Stores files, each from keys[at] (hash), keys[at + 1] (pieces) and the
// arguments from argv[from]: size, expiry, piece count, pieces. HSET comes
// first: Redis refuses a script's first write that adds to memory when it is
// full, and lets every write after any first one through.
constexpr char kStoreFiles[] = R"lua(
local function storeFiles(keys, at, argv, from)
    while at < #keys do
        local file, pieces = keys[at], keys[at + 1]
        local count = tonumber(argv[from + 2])
        call('HSET', file, 'size', argv[from], 'pieces', count)
        call('DEL', pieces)
        for i = 1, count do
            call('RPUSH', pieces, argv[from + 2 + i])
        end
        call('EXPIRE', file, argv[from + 1])
        call('EXPIRE', pieces, argv[from + 1])
        at = at + 2
        from = from + 3 + count
    end
end
)lua";

// The message and its files together, so that a failed send leaves no
// pieces behind; the inbox of a user who is away lasts the waiting expiry
// from its latest message.
constexpr char kDeliverBody[] = R"lua(
local fields = tonumber(argv[2])
storeFiles(keys, 2, argv, fields + 3)
local id = call('XADD', keys[1], '*', unpack(argv, 3, fields + 2))
call('EXPIRE', keys[1], argv[1])
return id
)lua";

const RedisScript kDeliver {writeOnce(kDeliverBody, kStoreFiles)};

// Written once for each member, as writeOnce's are, with Redis's clock read
// once for all and the members' marks in one hash; a member whose write
// fails gets the error, and the others their message all the same.
const RedisScript kDeliverToMembers {checked(R"lua(
local now = call('TIME')
local late = tonumber(now[1]) * 1000 + math.floor(tonumber(now[2]) / 1000) > tonumber(ARGV[1])
local fields = tonumber(ARGV[3])
local ids = fields + 4
local done = call('HMGET', KEYS[1], unpack(ARGV, ids, ids + #KEYS - 2))
local function add(inbox)
    local entry = call('XADD', inbox, '*', unpack(ARGV, 4, fields + 3))
    call('EXPIRE', inbox, ARGV[2])
    return entry
end
local applied, marks = {}, {}
for i = 2, #KEYS do
    if done[i - 1] then
        applied[i - 1] = 1
    elseif late then
        applied[i - 1] = 0
    else
        local added, result = pcall(add, KEYS[i])
        if added then
            applied[i - 1] = 1
            marks[#marks + 1] = ARGV[ids + i - 2]
            marks[#marks + 1] = result
        else
            applied[i - 1] = result
        end
    end
end
if #marks > 0 then
    call('HSET', KEYS[1], unpack(marks))
    call('PEXPIRE', KEYS[1], 60000)
end
return applied
)lua")};

const RedisScript kStoreFile {writeOnce(R"lua(
storeFiles(keys, 1, argv, 1)
return 1
)lua",
    kStoreFiles)};

// A session key without notices means that Redis lost its data (a restart
// without persistence), or that both lapsed while the process could not
// renew them: the session is restored. A kick leaves its notice, whose
// reason is returned. An inbox that the session has emptied lapses after a
// lease rather than at once, so that entries added later get ids after every
// id the reader has seen.
const RedisScript kResume {checked(R"lua(
local token = call('HGET', KEYS[1], 'token')
if token == ARGV[1] then
    call('PEXPIRE', KEYS[1], ARGV[5])
    call('PEXPIRE', KEYS[2], ARGV[5])
    if call('XLEN', KEYS[3]) == 0 then
        call('PEXPIRE', KEYS[3], ARGV[5])
    end
    return 1
end
if not token and call('EXISTS', KEYS[2]) == 0 then
    call('HSET', KEYS[1], 'token', ARGV[1], 'since', ARGV[2], 'host', ARGV[3], 'pid', ARGV[4])
    call('PEXPIRE', KEYS[1], ARGV[5])
    call('XADD', KEYS[2], 'MAXLEN', '~', '64', '*', 'login', ARGV[1])
    call('PEXPIRE', KEYS[2], ARGV[5])
    return 1
end
for _, entry in ipairs(call('XREVRANGE', KEYS[2], '+', '-', 'COUNT', 64)) do
    local fields = entry[2]
    local kicked, reason = false, 'replaced'
    for i = 1, #fields - 1, 2 do
        if fields[i] == 'kick' and fields[i + 1] == ARGV[1] then
            kicked = true
        elseif fields[i] == 'reason' then
            reason = fields[i + 1]
        end
    end
    if kicked then
        return reason
    end
end
return 'replaced'
)lua")};

// The notice lives as long as the session's lease would have.
const RedisScript kKick {checked(R"lua(
local token = call('HGET', KEYS[1], 'token')
if not token then
    return 0
end
local lease = call('PTTL', KEYS[1])
call('XADD', KEYS[2], 'MAXLEN', '~', '64', '*', 'kick', token, 'reason', ARGV[1])
if lease > 0 then
    call('PEXPIRE', KEYS[2], lease)
end
call('DEL', KEYS[1])
return 1
)lua")};

// One entry at a time, so that neither the reply nor the script's own memory
// grows past the byte bound by more than one entry.
const RedisScript kReadBatch {checked(R"lua(
local reply = {}
local notices = call('XRANGE', KEYS[1], '(' .. ARGV[1], '+', 'COUNT', 64)
if #notices > 0 then
    table.insert(reply, {KEYS[1], notices})
end
local entries, bytes, last = {}, 0, ARGV[2]
local count, limit = tonumber(ARGV[3]), tonumber(ARGV[4])
while #entries < count do
    local next = call('XRANGE', KEYS[2], '(' .. last, '+', 'COUNT', 1)
    if #next == 0 then
        break
    end
    local size = 0
    for _, value in ipairs(next[1][2]) do
        size = size + #value
    end
    if #entries > 0 and bytes + size > limit then
        break
    end
    bytes = bytes + size
    table.insert(entries, next[1])
    last = next[1][1]
end
if #entries > 0 then
    table.insert(reply, {KEYS[2], entries})
end
return reply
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

// Each entry holds some lines and their count ("lines"); KEYS[3] counts the
// lines that the stream holds. The oldest entries go while the lines after
// them are still at least the cap: the stream holds the latest lines, and
// at most an entry's worth more. An entry without a count (written by
// another client) counts as one line; a count that is missing is made again.
const RedisScript kAppendEvents {checked(R"lua(
if tonumber(call('GET', KEYS[2]) or '0') >= tonumber(ARGV[1]) then
    return 0
end
local function linesOf(entry)
    local fields = entry[2]
    for i = 1, #fields, 2 do
        if fields[i] == 'lines' then
            return tonumber(fields[i + 1]) or 1
        end
    end
    return 1
end
local total = 0
if call('EXISTS', KEYS[1]) == 1 then
    total = tonumber(call('GET', KEYS[3]) or '')
    if not total then
        total = 0
        for _, entry in ipairs(call('XRANGE', KEYS[1], '-', '+')) do
            total = total + linesOf(entry)
        end
    end
end
for i = 3, #ARGV, 2 do
    call('XADD', KEYS[1], '*', 'events', ARGV[i + 1], 'lines', ARGV[i])
    total = total + tonumber(ARGV[i])
end
local kept = tonumber(ARGV[2])
while total > kept do
    local oldest = call('XRANGE', KEYS[1], '-', '+', 'COUNT', 1)[1]
    local lines = linesOf(oldest)
    if total - lines < kept then
        break
    end
    call('XDEL', KEYS[1], oldest[1])
    total = total - lines
end
call('SET', KEYS[3], total)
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
