// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A namespace of the shared service as a whole: its starting state, and
// emptying it. The service and quorvel-emulator reset alike.
#pragma once

#include "redis/redis_router.h"
#include "shared_store/shared_keys.h"

#include <string>
#include <vector>

namespace timemu {

// Gives a fresh or emptied namespace its starting state, "lobby" with "echo";
// leaves one that has it as it is. False when Redis failed.
bool seedNameSpace(RedisRouter &redis, const SharedKeys &keys);
// The same with every new connection to a node, in its first round trip: a
// cluster node that does not hold "lobby" leaves it to the one that does.
RedisConnection::ConnectHook seedNameSpaceOnConnect(const SharedKeys &keys);

// Appends the keys of the namespace's users, groups and files, and of no
// other namespace, from every master. False when Redis failed.
bool scanTaggedKeys(RedisRouter &redis, const SharedKeys &keys, std::vector<std::string> *found);

// Forces every session offline with the reason "reset", removes every other
// key of the namespace, on every master, page by page, then seeds it again.
// False when Redis failed.
bool resetNameSpace(RedisRouter &redis, const SharedKeys &keys);

} // namespace timemu
