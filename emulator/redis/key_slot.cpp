// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "redis/key_slot.h"

#include <array>
#include <cctype>

namespace timemu {

namespace {

// CRC16-CCITT (XModem), as Redis Cluster hashes.
constexpr std::array<uint16_t, 256> crcTable()
{
    std::array<uint16_t, 256> table {};
    for (int byte = 0; byte < 256; ++byte) {
        // The byte starts in the top half because the CRC shifts out its highest bit first; each
        // of the eight rounds then folds in the polynomial when that bit was set.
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
    // The top byte of the running CRC, mixed with the next input byte, picks the table entry; the
    // cast keeps bytes above 127 from being sign-extended.
    for (const char c : bytes)
        crc = static_cast<uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ static_cast<uint8_t>(c)) & 0xff]);
    return crc;
}

std::string upper(const std::string &text)
{
    std::string out = text;
    for (char &c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

uint16_t keySlot(std::string_view key)
{
    if (const std::size_t open = key.find('{'); open != std::string_view::npos) {
        // "{user1}.a" hashes only "user1", so keys that share a tag share a slot. An empty or
        // unclosed tag, as in "a{}b", leaves the whole key to be hashed.
        const std::size_t close = key.find('}', open + 1);
        if (close != std::string_view::npos && close > open + 1)
            key = key.substr(open + 1, close - open - 1);
    }
    return static_cast<uint16_t>(crc16(key) % kClusterSlots);
}

std::optional<uint16_t> commandSlot(const std::vector<std::string> &arguments)
{
    if (arguments.size() < 2)
        return std::nullopt;
    const std::string name = upper(arguments[0]);
    if (name == "EVALSHA" || name == "EVAL") {
        // The arguments run script, key count, keys: index 2 is the count and index 3 the first
        // key.
        if (arguments.size() < 4 || arguments[2] == "0")
            return std::nullopt;
        return keySlot(arguments[3]);
    }
    if (name == "XREAD" || name == "XREADGROUP") {
        // "XREAD COUNT 2 STREAMS s 0" matches at index 3 and hashes "s"; the bound keeps i + 1
        // inside the arguments.
        for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
            if (upper(arguments[i]) == "STREAMS")
                return keySlot(arguments[i + 1]);
        }
        return std::nullopt;
    }
    if (name == "SCAN" || name == "SCRIPT" || name == "WAIT" || name == "CLUSTER" || name == "INFO"
        || name == "PING" || name == "ROLE" || name == "CONFIG")
        return std::nullopt;
    // Any other name is taken to have its key first, so a command that keeps it elsewhere needs
    // its own case above.
    return keySlot(arguments[1]);
}

} // namespace timemu
