// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "outside_text.h"

namespace quorvel::text {

// Decodes UTF-8 one sequence at a time; the validity check and the escaping both walk a string by
// the length returned here, where 0 makes the first give up and the second escape a single byte.
// The lead byte sets the length, the first payload bits and the smallest code point allowed, and
// each continuation byte adds six bits. The caller keeps i below text.size(), and *code is written
// only on success.
std::size_t utf8Sequence(const std::string &text, std::size_t i, uint32_t *code)
{
    const auto byte = [&text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    uint32_t min = 0;
    uint32_t value = 0;
    if (lead < 0x80) {
        *code = lead;
        return 1;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        min = 0x80;
        value = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        min = 0x800;
        value = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        min = 0x10000;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80)
            return 0;
        value = (value << 6) | (byte(i + k) & 0x3f);
    }
    const bool surrogate = value >= 0xd800 && value <= 0xdfff;
    // The minimum refuses overlong forms: e0 80 80 decodes to 0, below 0x800. The upper bound is
    // still needed after the lead check, since f4 90 80 80 gives 0x110000.
    if (value < min || value > 0x10ffff || surrogate)
        return 0;
    *code = value;
    return length;
}

bool isUtf8(const std::string &text)
{
    uint32_t code = 0;
    for (std::size_t i = 0, length = 0; i < text.size(); i += length) {
        length = utf8Sequence(text, i, &code);
        if (length == 0)
            return false;
    }
    return true;
}

std::string visibleText(const std::string &text)
{
    static const char hex[] = "0123456789abcdef";
    const auto escaped = [](std::string *out, uint32_t value) {
        *out += "\\x";
        *out += hex[(value >> 4) & 0xf];
        *out += hex[value & 0xf];
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        uint32_t code = 0;
        const std::size_t length = utf8Sequence(text, i, &code);
        if (length == 0) {
            escaped(&out, static_cast<unsigned char>(text[i]));
            // Skipping one byte, not a whole presumed sequence, keeps what follows: e2 then "A"
            // gives "\xe2A".
            ++i;
            continue;
        }
        if (!isControl(code)) {
            out.append(text, i, length);
        } else if (code == '\t') {
            out += "\\t";
        } else if (code == '\n') {
            out += "\\n";
        } else if (code == '\r') {
            out += "\\r";
        } else {
            // Two hex digits suffice, as no control code exceeds 0x9f. U+009B, stored as c2 9b,
            // therefore looks the same as a stray 9b byte.
            escaped(&out, code);
        }
        i += length;
    }
    return out;
}

} // namespace quorvel::text
