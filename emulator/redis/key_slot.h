// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The Redis Cluster slot of a key: CRC16 of the key, or of its hash tag (what
// stands between the first '{' and the next '}', when that is not empty),
// modulo 16384.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace timemu {

constexpr int kClusterSlots = 16384;

uint16_t keySlot(std::string_view key);

// The slot of a command's key (a script's first key, XREAD's first stream);
// nothing for a command without one, which any node may serve.
std::optional<uint16_t> commandSlot(const std::vector<std::string> &arguments);

} // namespace timemu
