// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The shared service's notices of its Redis, in the terms of its requests:
// what fails, and with which code.
#pragma once

#include "redis/redis_notice.h"

namespace timemu {

std::string describeRedisNotice(const RedisNotice &notice);

// A RedisNoticeHook: the notice on standard error.
void warnOfRedis(const RedisEndpoint &endpoint, const RedisNotice &notice);

} // namespace timemu
