// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "shared_store/key_names.h"

namespace timemu {

namespace {

// Takes a key apart into its tag's kind, its identifier and what follows the tag, turning escapes
// back into characters; hex digits count only in upper case.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<KeyName> parseKeyName(const std::string &key, const std::string &nameSpace)
{
    const std::string prefix = nameSpace + ":{";
    if (key.compare(0, prefix.size(), prefix) != 0 || key.size() < prefix.size() + 2
        || key[prefix.size() + 1] != ':')
        return std::nullopt;
    const std::size_t idStart = prefix.size() + 2;
    // The first "}:" ends the identifier, because keyPart escapes a closing brace within one.
    const std::size_t close = key.find("}:", idStart);
    if (close == std::string::npos)
        return std::nullopt;
    KeyName name;
    name.kind = key[prefix.size()];
    name.what = key.substr(close + 2);
    for (std::size_t i = idStart; i < close; ++i) {
        // An escape must end before close, otherwise it stays as text: "a%7Bb" gives "a{b", but
        // "a%7" stays "a%7".
        if (key[i] == '%' && i + 2 < close && hexValue(key[i + 1]) >= 0 && hexValue(key[i + 2]) >= 0) {
            name.id += static_cast<char>(hexValue(key[i + 1]) * 16 + hexValue(key[i + 2]));
            i += 2;
        } else {
            name.id += key[i];
        }
    }
    return name;
}

} // namespace timemu
