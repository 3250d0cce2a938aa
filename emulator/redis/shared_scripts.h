// The Lua scripts of the shared service. Each touches the keys of one hash
// tag only (one user's, one group's), so that it runs whole on one slot.
#pragma once

#include "redis/redis_connection.h"

namespace timemu::scripts {

// Writes for requests take effect once and only in time: KEYS[1] is the
// request's mark (SharedKeys::request, in the tag of the keys written) and
// ARGV[1] the time after which the write no longer applies
// (RedisConnection::scriptUntil gives it). They return {1, result} once
// applied, now or by an earlier try, and {0} when too late. Below, the keys
// and arguments after those two.

// KEYS session, notices; ARGV token, since, host, pid. Makes the token the
// user's session; the result is the notices' entry from which that session
// reads; a session that it replaces gets a "kick" notice.
extern const RedisScript kLogIn;
// KEYS session; ARGV token. Ends the session if it is still the token's.
extern const RedisScript kLogOut;
// KEYS inbox, then each file's hash and pieces; ARGV the number of the
// message's fields, the fields, then each file's size, expiry (s), piece
// count and pieces. Adds the message with its files; the result is its entry.
extern const RedisScript kDeliver;
// KEYS a file's hash and pieces; ARGV its size, expiry, piece count and
// pieces. Stores the file alone (a group's, once for every member).
extern const RedisScript kStoreFile;
// KEYS session, notices; ARGV token, since, host, pid. 1 while the token is
// the session, restoring it when Redis has lost it (a restart); 0 once the
// session was replaced or forced offline.
extern const RedisScript kResume;
// KEYS session, notices. Forces the user's session offline: a "kick" notice
// and the session's end; 0 when nobody is logged in.
extern const RedisScript kKick;
// KEYS seeded, group, members of "lobby". The starting state, once, and
// again for a lobby that Redis lost.
extern const RedisScript kSeed;
// KEYS events, the writer's mark; ARGV the batch's number, the stream's
// length, then its entries. Appends a writer's batch once: a batch whose
// reply was lost goes again under the same number. 1, or 0 when it was there.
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
