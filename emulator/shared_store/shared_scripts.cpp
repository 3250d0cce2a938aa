// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "shared_store/shared_scripts.h"

#include <tim_emulator.h>

namespace timemu::scripts {

namespace {

// The marks of the requests written in a tag live in one hash of the tag,
// "requests", which lives as long as the tag's longest-lived key: while a
// slot moves, a script finds its keys all on one side, where Redis runs it,
// rather than a mark that is not there yet beside keys that are. A mark is
// "UNTIL:RESULT", UNTIL in Unix ms on Redis's clock; the field '' keeps the
// hash while no mark is left.
constexpr char kMarks[] = R"lua(
local kMarkLife = 60000
local function redisNow()
    local now = call('TIME')
    return tonumber(now[1]) * 1000 + math.floor(tonumber(now[2]) / 1000)
end
local function liveResult(markValue, now)
    local untilMs, result = string.match(markValue or '', '^(%d+):(.*)$')
    if untilMs and tonumber(untilMs) >= now then
        return result
    end
    return nil
end
local function markOf(requests, request, now)
    return liveResult(call('HGET', requests, request), now)
end
local function markValue(result, now)
    return (now + kMarkLife) .. ':' .. result
end
-- The field '' counts the marks written since the hash was last gone
-- through, and those that it kept then; once the first is as large as the
-- second (64 at least), the marks past their life go: the hash holds at
-- most twice a minute's marks, and 64. Counted once for the marks that one
-- call wrote.
local function countMarks(requests, written, now)
    local added, kept = string.match(call('HGET', requests, '') or '', '^(%d+):(%d+)$')
    added, kept = (tonumber(added) or 0) + written, tonumber(kept) or 0
    if added >= math.max(64, kept) then
        local all = call('HGETALL', requests)
        local gone = {}
        added, kept = 0, 0
        for i = 1, #all - 1, 2 do
            local untilMs = string.match(all[i + 1], '^(%d+):')
            if untilMs and tonumber(untilMs) < now then
                gone[#gone + 1] = all[i]
            elseif untilMs then
                kept = kept + 1
            end
        end
        for from = 1, #gone, 1000 do
            call('HDEL', requests, unpack(gone, from, math.min(from + 999, #gone)))
        end
    end
    call('HSET', requests, '', added .. ':' .. kept)
end
local function mark(requests, request, result, now)
    call('HSET', requests, request, markValue(result, now))
    countMarks(requests, 1, now)
end
-- Asked again, maybe on another connection: the mark is written once more,
-- as it was, so that a WAIT there covers the write that it stands for.
local function remark(requests, request)
    call('HSET', requests, request, call('HGET', requests, request))
end
-- The hash, made when missing, lives at least ms more; math.huge: it never
-- expires (a group's, made so). The field '' is there while the hash is.
-- Made to last twice that, so that writes that come often extend it
-- seldom.
local function keepMarks(requests, ms)
    local left = call('PTTL', requests)
    if left == -2 then
        call('HSET', requests, '', '0:0')
    end
    if ms ~= math.huge and (left == -2 or (left >= 0 and left < ms)) then
        call('PEXPIRE', requests, 2 * ms)
    end
end
)lua";

// A write that takes effect once, and only in time. KEYS[1] is the tag's
// marks and ARGV[2] the request: its mark keeps the write's result for a
// minute, so that a request whose reply was lost asks again and learns what
// happened; ARGV[1] is the time (Unix ms on Redis's clock) after which it no
// longer applies, so that a request reported failed never takes effect
// later. The body is the function apply(keys, argv) of the remaining keys
// and arguments; it returns its result and, when it changed nothing, true
// (no mark then: asked again, it gives the same answer). It sets the
// expiries of what it leaves with expire(), and lasts(math.huge) for keys
// that never expire, so that the marks outlive them. Returns, through
// answer(), {1, result} once it took effect, now or before, and {0} when it
// came too late.
constexpr char kAnswerWithResult[] = R"lua(
local function answer(applied, result)
    if applied then
        return {1, result}
    end
    return {0}
end
local lasting = 0
local function lasts(ms)
    lasting = math.max(lasting, ms)
end
local function expire(key, ms)
    call('PEXPIRE', key, ms)
    lasts(tonumber(ms))
end
)lua";
constexpr char kWriteOnceHead[] = R"lua(
local requests, request = KEYS[1], ARGV[2]
local now = redisNow()
local done = markOf(requests, request, now)
if done then
    remark(requests, request)
    return answer(true, done)
end
if now > tonumber(ARGV[1]) then
    return answer(false)
end
local keys, argv = {}, {}
for i = 2, #KEYS do
    keys[i - 1] = KEYS[i]
end
for i = 3, #ARGV do
    argv[i - 2] = ARGV[i]
end
local function apply(keys, argv)
)lua";
constexpr char kWriteOnceTail[] = R"lua(
end
local result, unchanged = apply(keys, argv)
result = tostring(result)
if not unchanged then
    keepMarks(requests, math.max(lasting, kMarkLife))
    mark(requests, request, result, now)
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

std::string withMarks(const char *body)
{
    return std::string(kAclChecked) + kMarks + body;
}

// prelude: functions that the body uses.
std::string writeOnce(const char *body, const char *prelude = "")
{
    return std::string(kAclChecked) + kMarks + kAnswerWithResult + prelude + kWriteOnceHead + body
        + kWriteOnceTail;
}

} // namespace

// The notices are capped: a session reads its notice within a round trip,
// and one that is gone learns of its end from the session key. Session and
// notices hold a lease, which the session's process renews. The inbox is
// there from the log-in on, empty, so that the session's reads and renewals
// find all their keys on one side of a slot that moves.
const RedisScript kLogIn {writeOnce(R"lua(
local old = call('HGET', keys[1], 'token')
call('HSET', keys[1], 'token', argv[1], 'since', argv[2], 'host', argv[3], 'pid', argv[4])
expire(keys[1], argv[5])
local id
if old then
    id = call('XADD', keys[2], 'MAXLEN', '~', '64', '*', 'kick', old, 'reason', 'replaced')
else
    id = call('XADD', keys[2], 'MAXLEN', '~', '64', '*', 'login', argv[1])
end
expire(keys[2], argv[5])
if call('EXISTS', keys[3]) == 0 then
    call('XADD', keys[3], 'MAXLEN', '0', '*', 'made', '')
    expire(keys[3], argv[5])
end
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
        expire(file, tonumber(argv[from + 1]) * 1000)
        expire(pieces, tonumber(argv[from + 1]) * 1000)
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
expire(keys[1], tonumber(argv[1]) * 1000)
return id
)lua";

const RedisScript kDeliver {writeOnce(kDeliverBody, kStoreFiles)};

// Written once for each member, as writeOnce's are, with Redis's clock read
// once for all and the members' marks in KEYS[1], under the request and the
// member's number; each member's marks outlive its inbox. A member whose
// write fails gets the error, and the others their message all the same.
const RedisScript kDeliverToMembers {withMarks(R"lua(
local now = redisNow()
local late = now > tonumber(ARGV[1])
local request, waiting = ARGV[2], tonumber(ARGV[3]) * 1000
local fields = tonumber(ARGV[4])
local ids = fields + 5
-- XADD is the first write: Redis refuses it when it is full, and would let
-- every write through after a first one that it does not refuse (PEXPIRE).
local function add(requests, inbox)
    local entry = call('XADD', inbox, '*', unpack(ARGV, 5, fields + 4))
    keepMarks(requests, waiting)
    call('PEXPIRE', inbox, waiting)
    return entry
end
-- The members' marks are read in one call and written in one, after the
-- first XADD; marks found are written again, as remark() does.
local members = (#KEYS - 1) / 2
local names = {}
for m = 1, members do
    names[m] = request .. '/' .. ARGV[ids + m - 1]
end
local found = call('HMGET', KEYS[1], unpack(names))
local applied, marks, written = {}, {}, 0
for m = 1, members do
    if liveResult(found[m], now) then
        marks[#marks + 1] = names[m]
        marks[#marks + 1] = found[m]
        applied[m] = 1
    elseif late then
        applied[m] = 0
    else
        local added, result = pcall(add, KEYS[2 * m], KEYS[2 * m + 1])
        if added then
            marks[#marks + 1] = names[m]
            marks[#marks + 1] = markValue(result, now)
            applied[m] = 1
            written = written + 1
        else
            applied[m] = result
        end
    end
end
if written > 0 then
    keepMarks(KEYS[1], kMarkLife)
end
if #marks > 0 then
    call('HSET', KEYS[1], unpack(marks))
end
if written > 0 then
    countMarks(KEYS[1], written, now)
end
return applied
)lua")};

// A group's file: the group's keys never expire, nor do its marks.
const RedisScript kStoreFile {writeOnce(R"lua(
lasts(math.huge)
storeFiles(keys, 1, argv, 1)
return 1
)lua",
    kStoreFiles)};

// A session key without notices means that Redis lost its data (a restart
// without persistence), or that both lapsed while the process could not
// renew them: the session is restored. A kick leaves its notice, whose
// reason is returned. An inbox that the session has emptied lapses after a
// lease rather than at once, so that entries added later get ids after every
// id the reader has seen; it is made again when missing, as at the log-in.
const RedisScript kResume {withMarks(R"lua(
local function lease()
    if call('EXISTS', KEYS[3]) == 0 then
        call('XADD', KEYS[3], 'MAXLEN', '0', '*', 'made', '')
    end
    if call('XLEN', KEYS[3]) == 0 then
        call('PEXPIRE', KEYS[3], ARGV[5])
    end
    keepMarks(KEYS[4], tonumber(ARGV[5]))
end
local token = call('HGET', KEYS[1], 'token')
if token == ARGV[1] then
    call('PEXPIRE', KEYS[1], ARGV[5])
    call('PEXPIRE', KEYS[2], ARGV[5])
    lease()
    return 1
end
if not token and call('EXISTS', KEYS[2]) == 0 then
    call('HSET', KEYS[1], 'token', ARGV[1], 'since', ARGV[2], 'host', ARGV[3], 'pid', ARGV[4])
    call('PEXPIRE', KEYS[1], ARGV[5])
    call('XADD', KEYS[2], 'MAXLEN', '~', '64', '*', 'login', ARGV[1])
    call('PEXPIRE', KEYS[2], ARGV[5])
    lease()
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

// Only while the notices live, so that the entry does not outlast their lease.
const RedisScript kReleased {checked(R"lua(
if call('EXISTS', KEYS[1]) == 0 then
    return 0
end
call('XADD', KEYS[1], 'MAXLEN', '~', '64', '*', 'released', ARGV[1])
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

// A group's keys never expire, nor do its marks.
const RedisScript kCreateGroup {writeOnce(R"lua(
if call('EXISTS', keys[1]) == 1 then
    return 70010, true
end
lasts(math.huge)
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
lasts(math.huge)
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
lasts(math.huge)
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
