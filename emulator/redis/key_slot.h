// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The Redis Cluster slot of a key: CRC16 of the key, or of its hash tag (what
// stands between the first '{' and the next '}', when that is not empty),
// modulo 16384.
#pragma once

#include <cstdint>
#include <string_view>

namespace timemu {

constexpr int kClusterSlots = 16384;

uint16_t keySlot(std::string_view key);

} // namespace timemu
