// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A key of the layout read back: "NAMESPACE:{KIND:ID}:WHAT", its identifier
// decoded, for the tools that list a namespace's state.
#pragma once

#include <optional>
#include <string>

namespace timemu {

struct KeyName {
    char kind = 0; // 'u' a user's, 'g' a group's
    std::string id;
    std::string what; // "session", "inbox", "members", "file:UNIQUE"...
};

std::optional<KeyName> parseKeyName(const std::string &key, const std::string &nameSpace);

} // namespace timemu
