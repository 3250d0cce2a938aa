// The Lua scripts of the shared service. Each touches the keys of one hash
// tag only (one user's, one group's), so that it runs whole on one slot.
#pragma once

#include "redis/redis_connection.h"

namespace timemu::scripts {

// KEYS session, notices; ARGV token, since, host, pid. Makes the token the
// user's session and returns the notices' entry from which that session
// reads; a session that it replaces gets a "kick" notice.
extern const RedisScript kLogIn;
// KEYS session; ARGV token. Ends the session if it is still the token's.
extern const RedisScript kLogOut;
// KEYS session, notices; ARGV token, since, host, pid. 1 while the token is
// the session, restoring it when Redis has lost it (a restart); 0 once the
// session was replaced or forced offline.
extern const RedisScript kResume;
// KEYS session, notices. Forces the user's session offline: a "kick" notice
// with the reason "kicked", and the session's end; 0 when nobody is logged in.
extern const RedisScript kKick;
// KEYS seeded, group, members of "lobby". The starting state, once.
extern const RedisScript kSeed;
// KEYS group, members; ARGV user. 0, or the rule's code.
extern const RedisScript kCreateGroup;
extern const RedisScript kJoinGroup;
extern const RedisScript kQuitGroup;
// KEYS group, members; ARGV user, or none. {0, members...}, or {code} when
// the group does not exist or, with a user, the user is not a member.
extern const RedisScript kGroupMembers;

} // namespace timemu::scripts
