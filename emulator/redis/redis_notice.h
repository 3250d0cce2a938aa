// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// What a connection learns of its Redis that its owner may want to tell the
// person who runs it: each cause once, until an outage ends.
#pragma once

#include "redis/redis_endpoint.h"

#include <functional>
#include <string>

namespace timemu {

enum class RedisNoticeKind {
    Unreachable,
    Back,
    AuthenticationRefused, // detail: Redis's error
    DatabaseRefused, // detail: Redis's error
    TimeRefused, // detail: Redis's error
    MayEvict, // detail: the maxmemory-policy; the connection is refused
    PolicyUnchecked, // CONFIG GET is not allowed
    Loading,
    OutOfMemory,
    KeysRefused, // by the ACL
    CommandRefused, // by the ACL; detail: the command, in capitals
    TooSlow, // a round trip longer than a command could wait; detail: its milliseconds
};

struct RedisNotice {
    RedisNoticeKind kind;
    std::string detail;
};

using RedisNoticeHook = std::function<void(const RedisEndpoint &endpoint, const RedisNotice &notice)>;

} // namespace timemu
