// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The Lua scripts of the shared service. Each touches the keys of one hash
// tag only (one user's, one group's), so that it runs whole on one slot.
#pragma once

#include "redis/redis_connection.h"

namespace timemu::scripts {

// Writes for requests take effect once and only in time: KEYS[1] is the
// marks of the tag written (SharedKeys::userRequests, groupRequests), ARGV[1]
// the time after which the write no longer applies
// (RedisConnection::scriptUntil gives it) and ARGV[2] the request. They
// return {1, result} once applied, now or by an earlier try, and {0} when
// too late. An answer from the mark writes the mark again, so that a WAIT
// on the asking connection covers the earlier try's write. Below, the keys
// and arguments after those.

// KEYS session, notices, inbox; ARGV token, since, host, pid, lease (ms).
// Makes the token the user's session, for a lease; the result is the
// notices' entry from which that session reads; a session that it replaces
// gets a "kick" notice with the reason "replaced".
extern const RedisScript kLogIn;
// KEYS session, notices, inbox; ARGV token. Ends the session if it is still
// the token's, and removes its inbox when empty.
extern const RedisScript kLogOut;
// KEYS inbox, then each file's hash and pieces; ARGV the waiting expiry (s),
// the number of the message's fields, the fields, then each file's size,
// expiry (s), piece count and pieces. Adds the message with its files; the
// result is its entry.
extern const RedisScript kDeliver;
// KEYS the marks that hold these members' (the first member's), then each
// member's marks and inbox; ARGV the time after which it no longer applies,
// the request, the waiting expiry (s), the number of the message's fields,
// the fields, then each member's number. Adds the message to each inbox
// once, marking it; for each member 1 once applied, now or before, 0 when
// too late, or the error that its write met.
extern const RedisScript kDeliverToMembers;
// KEYS a file's hash and pieces; ARGV its size, expiry, piece count and
// pieces. Stores the file alone (a group's, once for every member).
extern const RedisScript kStoreFile;
// KEYS session, notices, inbox, the user's marks; ARGV token, since, host,
// pid, lease (ms). 1 while the token is the session, renewing its lease (and
// giving an emptied inbox one, the marks at least one), or restoring it when
// Redis has lost it; once the session was ended elsewhere, the reason: that
// of its kick notice, or "replaced".
extern const RedisScript kResume;
// KEYS session, notices; ARGV reason. Forces the user's session offline: a
// "kick" notice with the reason and the session's end; 0 when nobody is
// logged in.
extern const RedisScript kKick;
// KEYS notices; ARGV token. A "released" notice of the token: the session
// that a log-in replaced has acknowledged all that its observer returned
// from, and delivers nothing more. 0 when the notices are gone.
extern const RedisScript kReleased;
// KEYS notices, inbox; ARGV the last notice and inbox entries read, count,
// bytes. What follows them, as XREAD gives it: the notices, and inbox entries
// up to count and, beyond the first, up to bytes of fields.
extern const RedisScript kReadBatch;
// KEYS seeded, group, members of "lobby". The starting state, once, and
// again for a lobby that Redis lost.
extern const RedisScript kSeed;
// KEYS events, the writer's mark, the count of the stream's lines; ARGV the
// batch's number, the lines the stream keeps, then for each entry its count
// of lines and its lines. Appends a writer's batch once: a batch whose reply
// was lost goes again under the same number. 1, or 0 when it was there.
extern const RedisScript kAppendEvents;
// Written once, as above: KEYS group, members; ARGV user. The result is 0,
// or the rule's code.
extern const RedisScript kCreateGroup;
extern const RedisScript kJoinGroup;
extern const RedisScript kQuitGroup;
// KEYS group, members; ARGV user, or none. {0, members...}, or {code} when
// the group does not exist or, with a user, the user is not a member.
extern const RedisScript kGroupMembers;

} // namespace timemu::scripts
