// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A message as the fields of an inbox entry, and back. Every byte string goes
// as it is: contents may hold NUL bytes and invalid UTF-8.
#pragma once

#include "redis/redis_connection.h"
#include "service/service_calls.h"
#include <tim_emulator.h>

#include <chrono>
#include <optional>

namespace timemu {

// The fields, in XADD's order: field, value, field, value... A file element
// goes as its stored file.
RedisArguments messageFields(const Delivery &message);
// A message without files, as a tool writes one.
RedisArguments messageFields(const Message &message);
// The message of an entry's field list, or nothing when it is not one.
std::optional<Delivery> messageOfFields(const redisReply *fields);

// An inbox entry with the fields, as one transaction that also renews the
// inbox's expiry: what waits for a user who is away goes after that long.
// Commands for a pipeline, which may hold several posts in a row.
std::vector<RedisArguments> postCommands(
    const std::string &inbox, const RedisArguments &fields, std::chrono::seconds waiting);
// Whether every post among the replies of a pipeline of posts was made.
bool postedAll(const std::vector<RedisReply> &replies);

} // namespace timemu
