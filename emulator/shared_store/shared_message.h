// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A message as the fields of an inbox entry, and back. Every byte string goes
// as it is: contents may hold NUL bytes and invalid UTF-8.
#pragma once

#include "redis/redis_connection.h"
#include "service/service_calls.h"
#include <tim_emulator.h>

#include <optional>

namespace timemu {

// The fields, in XADD's order: field, value, field, value... A file element
// goes as its stored file.
RedisArguments messageFields(const Delivery &message);
// A message without files, as a tool writes one.
RedisArguments messageFields(const Message &message);
// The message of an entry's field list, or nothing when it is not one.
std::optional<Delivery> messageOfFields(const redisReply *fields);

} // namespace timemu
