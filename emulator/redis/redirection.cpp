// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "redis/redirection.h"

#include "redis/key_slot.h"

#include <hiredis/hiredis.h>

#include <charconv>

namespace timemu {

namespace {

bool startsWith(std::string_view text, std::string_view prefix)
{
    // substr clamps to the text's length, so a text shorter than the prefix compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

std::string_view errorText(const redisReply *reply)
{
    // Null and replies that are no error give an empty text, which matches none of the prefixes.
    // Otherwise the view points into the reply and must not outlive it.
    if (!reply || reply->type != REDIS_REPLY_ERROR)
        return {};
    return std::string_view(reply->str, reply->len);
}

template <typename T>
bool parseWhole(std::string_view text, T *value)
{
    const char *end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, *value);
    // from_chars stops at the first character that doesn't fit, so "3999x" is refused by last !=
    // end.
    return !text.empty() && error == std::errc() && last == end;
}

} // namespace

std::optional<Redirection> parseRedirection(std::string_view error, const std::string &askedHost)
{
    Redirection redirection;
    if (startsWith(error, "MOVED "))
        redirection.kind = Redirection::Kind::Moved;
    else if (startsWith(error, "ASK "))
        redirection.kind = Redirection::Kind::Ask;
    else
        return std::nullopt;
    const std::size_t slotStart = error.find(' ') + 1;
    const std::size_t addressStart = error.find(' ', slotStart);
    if (addressStart == std::string_view::npos)
        return std::nullopt;
    const std::string_view address = error.substr(addressStart + 1);
    // The last colon splits off the port, so a host with colons of its own stays whole: "::1:6381"
    // gives "::1" and 6381.
    const std::size_t colon = address.rfind(':');
    unsigned slot = 0;
    // The missing colon is tested first, since colon + 1 would wrap to 0. A slot below 16384 also
    // fits the narrowing cast that follows.
    if (colon == std::string_view::npos
        || !parseWhole(error.substr(slotStart, addressStart - slotStart), &slot) || slot >= kClusterSlots
        || !parseWhole(address.substr(colon + 1), &redirection.node.port) || redirection.node.port <= 0)
        return std::nullopt;
    redirection.slot = static_cast<uint16_t>(slot);
    redirection.node.host = colon == 0 ? askedHost : std::string(address.substr(0, colon));
    return redirection;
}

std::optional<Redirection> redirectionOf(const redisReply *reply, const std::string &askedHost)
{
    return parseRedirection(errorText(reply), askedHost);
}

bool isPassingClusterState(const redisReply *reply)
{
    const std::string_view text = errorText(reply);
    return startsWith(text, "TRYAGAIN") || startsWith(text, "CLUSTERDOWN");
}

bool isClusterState(const redisReply *reply)
{
    const std::string_view text = errorText(reply);
    return startsWith(text, "MOVED ") || startsWith(text, "ASK ") || isPassingClusterState(reply);
}

} // namespace timemu
