// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The Lua scripts of the shared service. Each touches the keys of one hash
// tag only (one user's, one group's), so that it runs whole on one slot.
#pragma once

#include "redis/redis_connection.h"

namespace timemu::scripts {

// KEYS session, notices; ARGV token, since, host, pid, lease (ms). Makes
// the token the user's session, for a lease, and returns the notices' entry
// from which that session reads; a session that it replaces gets a "kick"
// notice with the reason "replaced".
extern const RedisScript kLogIn;
// KEYS session, notices, inbox; ARGV token. Ends the session if it is still
// the token's, and removes its inbox when empty.
extern const RedisScript kLogOut;
// KEYS session, notices; ARGV token, since, host, pid, lease (ms). 1 while
// the token is the session, renewing its lease, or restoring it when Redis
// has lost it; once the session was ended elsewhere, the reason: that of its
// kick notice, or "replaced".
extern const RedisScript kResume;
// KEYS session, notices; ARGV reason. Forces the user's session offline: a
// "kick" notice with the reason and the session's end; 0 when nobody is
// logged in.
extern const RedisScript kKick;
// KEYS notices, inbox; ARGV the last notice and inbox entries read, count,
// bytes. What follows them, as XREAD gives it: the notices, and inbox entries
// up to count and, beyond the first, up to bytes of fields.
extern const RedisScript kReadBatch;
// KEYS inbox; ARGV lease (ms), then entry ids. Deletes the entries; an inbox
// left empty lapses after the lease.
extern const RedisScript kAcknowledge;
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
