// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Texts that the SDK writes into a buffer of ours.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#    include <QStringDecoder>
#else
#    include <QTextCodec>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quorvel {

// The bytes decoded as far as they make whole characters: a text cut at a
// buffer's capacity may end in part of one, which a decoder that expects
// more keeps back instead of turning it into U+FFFD. Bytes that no character
// can begin with still decode as U+FFFD, and a leading byte-order mark stays,
// as QString::fromUtf8 keeps it.
inline QString decodedUpToCut(const char *bytes, int size)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(bytes, size));
#else
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return QTextCodec::codecForMib(106)->toUnicode(bytes, size, &state);
#endif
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
    const auto size = static_cast<int>(qstrnlen(buffer, written));
    if (uint32_t(size) == capacity)
        return decodedUpToCut(buffer, size);
    return QString::fromUtf8(buffer, size);
}

} // namespace quorvel
