// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Text from outside (identifiers, host names, messages, what Redis holds) on
// its way to a terminal or a log: control characters would move the cursor,
// recolour the screen or forge a line, so they are written as escapes. The
// emulator, its command and the demos show outside text by this one rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvel::text {

// The length of the UTF-8 sequence at text[i], with its code point in *code;
// 0 when no valid one starts there.
std::size_t utf8Sequence(const std::string &text, std::size_t i, uint32_t *code);

// True when every byte belongs to a valid UTF-8 sequence.
bool isUtf8(const std::string &text);

// C0 controls, DEL and the C1 controls (U+0080 to U+009F).
constexpr bool isControl(uint32_t code)
{
    return code < 0x20 || (code >= 0x7f && code <= 0x9f);
}

// The UTF-8 text with every control character escaped: "\t", "\n" and "\r"
// by name, the others as "\xHH" (ESC is "\x1b", U+009B is "\x9b"); a byte
// that is no UTF-8 also as "\xHH". Everything else stays as it is.
std::string visibleText(const std::string &text);

} // namespace quorvel::text
