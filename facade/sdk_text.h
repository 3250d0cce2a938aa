// Texts that the SDK writes into a buffer of ours.
#pragma once

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>

namespace quorvel {

// One read into a buffer of its full capacity, decoded as UTF-8: at most the
// length that the SDK writes back, never past the capacity, and up to the
// first NUL within that, since the SDK need not end what it writes with one.
// The first byte is cleared first, so a refused read, which writes nothing,
// yields an empty text rather than what the buffer held before.
template <typename Handle>
QString readSdkText(int (*read)(Handle, char *, uint32_t *), Handle handle, char *buffer, uint32_t capacity)
{
    buffer[0] = '\0';
    uint32_t length = capacity;
    read(handle, buffer, &length);
    const uint32_t written = std::min(length, capacity);
    return QString::fromUtf8(buffer, static_cast<int>(qstrnlen(buffer, written)));
}

} // namespace quorvel
