// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "redis/key_slot.h"

#include <array>

namespace timemu {

namespace {

// CRC16-CCITT (XModem), as Redis Cluster hashes.
constexpr std::array<uint16_t, 256> crcTable()
{
    std::array<uint16_t, 256> table {};
    for (int byte = 0; byte < 256; ++byte) {
        uint16_t crc = static_cast<uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        table[static_cast<std::size_t>(byte)] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 256> kCrcTable = crcTable();

uint16_t crc16(std::string_view bytes)
{
    uint16_t crc = 0;
    for (const char c : bytes)
        crc = static_cast<uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ static_cast<uint8_t>(c)) & 0xff]);
    return crc;
}

} // namespace

uint16_t keySlot(std::string_view key)
{
    if (const std::size_t open = key.find('{'); open != std::string_view::npos) {
        const std::size_t close = key.find('}', open + 1);
        if (close != std::string_view::npos && close > open + 1)
            key = key.substr(open + 1, close - open - 1);
    }
    return static_cast<uint16_t>(crc16(key) % kClusterSlots);
}

} // namespace timemu
