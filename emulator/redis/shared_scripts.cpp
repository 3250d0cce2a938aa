// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "redis/shared_scripts.h"

#include <tim_emulator.h>

namespace timemu::scripts {

// The notices are capped: a session reads its notice within a round trip,
// and one that is gone learns of its end from the session key. Session and
// notices hold a lease, which the session's process renews.
const RedisScript kLogIn {R"lua(
local old = redis.call('HGET', KEYS[1], 'token')
redis.call('HSET', KEYS[1], 'token', ARGV[1], 'since', ARGV[2], 'host', ARGV[3], 'pid', ARGV[4])
redis.call('PEXPIRE', KEYS[1], ARGV[5])
local id
if old then
    id = redis.call('XADD', KEYS[2], 'MAXLEN', '~', '64', '*', 'kick', old, 'reason', 'replaced')
else
    id = redis.call('XADD', KEYS[2], 'MAXLEN', '~', '64', '*', 'login', ARGV[1])
end
redis.call('PEXPIRE', KEYS[2], ARGV[5])
return id
)lua"};

// The notices stay until their lease ends, for a session that this one's
// log-in replaced and that has not read its notice yet.
const RedisScript kLogOut {R"lua(
if redis.call('HGET', KEYS[1], 'token') == ARGV[1] then
    redis.call('DEL', KEYS[1])
    if redis.call('XLEN', KEYS[3]) == 0 then
        redis.call('DEL', KEYS[3])
    end
end
return 1
)lua"};

// A session key without notices means that Redis lost its data (a restart
// without persistence), or that both lapsed while the process could not
// renew them: the session is restored. A kick leaves its notice, whose
// reason is returned.
const RedisScript kResume {R"lua(
local token = redis.call('HGET', KEYS[1], 'token')
if token == ARGV[1] then
    redis.call('PEXPIRE', KEYS[1], ARGV[5])
    redis.call('PEXPIRE', KEYS[2], ARGV[5])
    return 1
end
if not token and redis.call('EXISTS', KEYS[2]) == 0 then
    redis.call('HSET', KEYS[1], 'token', ARGV[1], 'since', ARGV[2], 'host', ARGV[3], 'pid', ARGV[4])
    redis.call('PEXPIRE', KEYS[1], ARGV[5])
    redis.call('XADD', KEYS[2], 'MAXLEN', '~', '64', '*', 'login', ARGV[1])
    redis.call('PEXPIRE', KEYS[2], ARGV[5])
    return 1
end
for _, entry in ipairs(redis.call('XREVRANGE', KEYS[2], '+', '-', 'COUNT', 64)) do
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
)lua"};

// The notice lives as long as the session's lease would have.
const RedisScript kKick {R"lua(
local token = redis.call('HGET', KEYS[1], 'token')
if not token then
    return 0
end
local lease = redis.call('PTTL', KEYS[1])
redis.call('XADD', KEYS[2], 'MAXLEN', '~', '64', '*', 'kick', token, 'reason', ARGV[1])
if lease > 0 then
    redis.call('PEXPIRE', KEYS[2], lease)
end
redis.call('DEL', KEYS[1])
return 1
)lua"};

// One entry at a time, so that neither the reply nor the script's own memory
// grows past the byte bound by more than one entry.
const RedisScript kReadBatch {R"lua(
local reply = {}
local notices = redis.call('XRANGE', KEYS[1], '(' .. ARGV[1], '+', 'COUNT', 64)
if #notices > 0 then
    table.insert(reply, {KEYS[1], notices})
end
local entries, bytes, last = {}, 0, ARGV[2]
local count, limit = tonumber(ARGV[3]), tonumber(ARGV[4])
while #entries < count do
    local next = redis.call('XRANGE', KEYS[2], '(' .. last, '+', 'COUNT', 1)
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
)lua"};

// An emptied inbox lapses after a lease rather than at once: entries added
// later then get ids after every id the reader has seen.
const RedisScript kAcknowledge {R"lua(
redis.call('XDEL', KEYS[1], unpack(ARGV, 2))
if redis.call('XLEN', KEYS[1]) == 0 then
    redis.call('PEXPIRE', KEYS[1], ARGV[1])
end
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
