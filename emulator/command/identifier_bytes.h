// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Identifiers are bytes, and JSON strings are text: an identifier that is no
// UTF-8 goes to the console's clients as text for people (each stray byte a
// U+FFFD) and as its bytes in hex, which a client sends back to name it
// exactly.
#pragma once

#include <optional>
#include <string>

namespace timemu::command {

// The bytes as UTF-8, each byte that belongs to no valid sequence replaced.
std::string textForPeople(const std::string &bytes);

// Lowercase hex, two digits a byte.
std::string hexOf(const std::string &bytes);
// The bytes that hexOf gave; nothing for an odd length or a non-hex digit.
std::optional<std::string> bytesOfHex(const std::string &hex);

// The JSON members for an identifier: "KEY": TEXT, and "KEYHex": HEX when
// its bytes are no UTF-8.
std::string identifierMembers(const std::string &key, const std::string &identifier);

} // namespace timemu::command
