// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Texts that the SDK writes into a buffer of ours.
#pragma once

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quorvel {

// The length of the bytes without an incomplete UTF-8 sequence at their end:
// a text cut at a buffer's capacity may end in part of a character, which
// would otherwise decode as U+FFFD.
inline uint32_t withoutCutCharacter(const char *bytes, uint32_t length)
{
    // A character has at most three continuation bytes after its lead byte.
    for (uint32_t back = 1; back <= std::min<uint32_t>(4, length); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[length - back]);
        if ((byte & 0xC0) == 0x80)
            continue;
        const uint32_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return needed > back ? length - back : length;
    }
    return length;
}

// One read into a buffer of its full capacity, decoded as UTF-8: at most the
// length that the SDK writes back, never past the capacity, and up to the
// first NUL within that, since the SDK need not end what it writes with one.
// The whole buffer is cleared first, so that nothing an earlier read left
// there reaches the host: neither when the SDK refuses a read and writes
// nothing, nor when it writes a short text without a NUL and leaves the
// length as it was. A text that fills the buffer was cut there, and loses a
// character that the cut split.
template <typename Handle>
QString readSdkText(int (*read)(Handle, char *, uint32_t *), Handle handle, char *buffer, uint32_t capacity)
{
    std::memset(buffer, 0, capacity);
    uint32_t length = capacity;
    read(handle, buffer, &length);
    const uint32_t written = std::min(length, capacity);
    uint32_t size = static_cast<uint32_t>(qstrnlen(buffer, written));
    if (size == capacity)
        size = withoutCutCharacter(buffer, size);
    return QString::fromUtf8(buffer, static_cast<int>(size));
}

} // namespace quorvel
