// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "redis/redis_verbs.h"

#include "redis/key_slot.h"

namespace timemu {

std::optional<uint16_t> RedisRequest::slot() const
{
    if (!m_script)
        return commandSlot(m_arguments);
    if (m_keys->empty())
        return std::nullopt;
    return keySlot(m_keys->front());
}

} // namespace timemu
