// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "command/identifier_bytes.h"

#include "events/event_line.h"
#include "redis/hex_digit.h"
#include <outside_text.h>

namespace timemu::command {

using quorvel::text::isUtf8;
using quorvel::text::utf8Sequence;

// Converts identifier bytes to text and hex for JSON. The text may lose bytes and cannot be turned
// back, so identifierMembers adds the hex whenever the identifier is no UTF-8, and bytesOfHex
// restores it.
std::string textForPeople(const std::string &bytes)
{
    std::string text;
    text.reserve(bytes.size());
    uint32_t code = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        // A length of 0 skips one byte and no more, so a valid sequence right after a stray byte
        // survives: 61 ff 62 becomes "a", U+FFFD, "b".
        if (const std::size_t length = utf8Sequence(bytes, i, &code); length > 0) {
            text.append(bytes, i, length);
            i += length;
        } else {
            text += "\xef\xbf\xbd";
            ++i;
        }
    }
    return text;
}

std::string hexOf(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        // The cast keeps the index from going negative where char is signed: byte 0xe4 gives 14
        // and 4, "e4".
        hex += digits[static_cast<unsigned char>(byte) >> 4];
        hex += digits[static_cast<unsigned char>(byte) & 0xf];
    }
    return hex;
}

std::optional<std::string> bytesOfHex(const std::string &hex)
{
    // An even length keeps hex[i + 1] in range; empty hex gives empty bytes, not nullopt.
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexDigitValue(hex[i]), low = hexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

std::string identifierMembers(const std::string &key, const std::string &identifier)
{
    std::string members = jsonString(key) + ':' + jsonString(textForPeople(identifier));
    if (!isUtf8(identifier))
        members += ',' + jsonString(key + "Hex") + ':' + jsonString(hexOf(identifier));
    return members;
}

} // namespace timemu::command
