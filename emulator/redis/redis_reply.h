// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A reply of Redis as hiredis gives it, owned, and null-safe reads of what
// scripts and commands return.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct redisReply;

namespace timemu {

struct RedisReplyDeleter {
    void operator()(redisReply *reply) const;
};
// A reply; null when none came: Redis is unreachable or did not answer in time.
using RedisReply = std::unique_ptr<redisReply, RedisReplyDeleter>;

// Reply helpers: null-safe reads of what scripts and commands return.
bool isError(const RedisReply &reply);
long long integerOf(const redisReply *reply, long long otherwise = 0);
std::string stringOf(const redisReply *reply);
// The array's elements from index on, as views into it (a non-string one: empty).
std::vector<std::string_view> stringViewsOf(const redisReply *array, std::size_t from);

// An error reply whose code (its first word) is code: "LOADING", "NOSCRIPT".
bool isErrorCode(const redisReply *reply, const char *code);

} // namespace timemu
