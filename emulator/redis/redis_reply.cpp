// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "redis/redis_reply.h"

#include <hiredis/hiredis.h>

#include <cstring>

namespace timemu {

// Frees hiredis replies and reads them by type: a null reply or one of another type gives a
// fallback, so a field is read only where its type fills it.
void RedisReplyDeleter::operator()(redisReply *reply) const
{
    freeReplyObject(reply);
}

bool isError(const RedisReply &reply)
{
    return !reply || reply->type == REDIS_REPLY_ERROR;
}

long long integerOf(const redisReply *reply, long long otherwise)
{
    return reply && reply->type == REDIS_REPLY_INTEGER ? reply->integer : otherwise;
}

std::string stringOf(const redisReply *reply)
{
    if (!reply || (reply->type != REDIS_REPLY_STRING && reply->type != REDIS_REPLY_STATUS))
        return {};
    return std::string(reply->str, reply->len);
}

std::vector<std::string_view> stringViewsOf(const redisReply *array, std::size_t from)
{
    std::vector<std::string_view> views;
    // Also guards the unsigned subtraction below: from 3 with 2 elements would wrap to a huge
    // reserve.
    if (!array || array->type != REDIS_REPLY_ARRAY || from >= array->elements)
        return views;
    views.reserve(array->elements - from);
    for (std::size_t i = from; i < array->elements; ++i) {
        const redisReply *element = array->element[i];
        const bool text = element->type == REDIS_REPLY_STRING || element->type == REDIS_REPLY_STATUS;
        // A non-text element still takes its place, so views[k] is element from + k. The views die
        // with the reply.
        views.push_back(text ? std::string_view(element->str, element->len) : std::string_view());
    }
    return views;
}

bool isErrorCode(const redisReply *reply, const char *code)
{
    const std::size_t length = std::strlen(code);
    // The strict length check keeps str[length] inside the text; the space makes "MOVED" match
    // "MOVED 5 ..." but not "MOVEDX ...".
    return reply && reply->type == REDIS_REPLY_ERROR && reply->len > length
        && std::strncmp(reply->str, code, length) == 0 && reply->str[length] == ' ';
}

} // namespace timemu
