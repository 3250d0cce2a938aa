// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "redis/redis_verbs.h"

#include "redis/key_slot.h"

namespace timemu {

RedisScript::RedisScript(const std::string &body)
    : source(R"lua(
local KEYS, ARGV = KEYS, ARGV
if #KEYS == 0 and #ARGV > 0 and tonumber(ARGV[#ARGV]) then
    local count = tonumber(ARGV[#ARGV])
    KEYS = {unpack(ARGV, #ARGV - count, #ARGV - 1)}
    ARGV = {unpack(ARGV, 1, #ARGV - count - 1)}
end
)lua" + body)
{ }

RedisArguments keysAsArguments(const RedisArguments &keys, const RedisArguments &arguments)
{
    RedisArguments given = arguments;
    given.insert(given.end(), keys.begin(), keys.end());
    given.push_back(std::to_string(keys.size()));
    return given;
}

std::optional<uint16_t> RedisRequest::slot() const
{
    if (!m_script)
        return commandSlot(m_arguments);
    if (m_keys->empty())
        return std::nullopt;
    return keySlot(m_keys->front());
}

} // namespace timemu
