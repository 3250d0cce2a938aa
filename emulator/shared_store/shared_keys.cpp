// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "shared_store/shared_keys.h"

namespace timemu {

namespace {

// Builds a namespace's Redis keys so that everything of one user or group shares a hash tag, and
// with it a cluster slot. The namespace is escaped once, in the constructor, and identifiers as
// their tag is made, so callers pass both raw. A file's id carries its owner's kind and name, from
// which its tag is found again.
constexpr char kLobby[] = "lobby";

// SCAN's MATCH takes a glob: the namespace's own special characters are escaped.
std::string globEscaped(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

} // namespace

namespace {

// Redis hashes what lies between the first '{' and the next '}', so a raw brace would shift or cut
// the tag. '%' is escaped as well, to keep decoding unambiguous. "a}b" becomes "a%7Db", as '}' is
// 0x7D.
void appendKeyPart(std::string *out, std::string_view identifier)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char c : identifier) {
        if (c == '{' || c == '}' || c == '%') {
            const auto byte = static_cast<unsigned char>(c);
            out->push_back('%');
            out->push_back(kHex[byte >> 4]);
            out->push_back(kHex[byte & 0xf]);
        } else {
            out->push_back(c);
        }
    }
}

} // namespace

std::string keyPart(std::string_view identifier)
{
    std::string out;
    out.reserve(identifier.size());
    appendKeyPart(&out, identifier);
    return out;
}

SharedKeys::SharedKeys(std::string nameSpace)
    : m_nameSpace(keyPart(nameSpace))
{ }

std::string SharedKeys::taggedKeyPattern() const
{
    // A brace is literal in a Redis glob, so namespace "a" does not match the keys of "ab".
    return globEscaped(m_nameSpace) + ":{*";
}

std::string SharedKeys::seeded() const
{
    return groupKey(kLobby, "seeded");
}

std::string SharedKeys::tagOf(char kind, std::string_view id) const
{
    std::string tag = m_nameSpace;
    tag += ":{";
    tag += kind;
    tag += ':';
    appendKeyPart(&tag, id);
    tag += "}:";
    return tag;
}

std::string SharedKeys::tagged(char kind, const std::string &id, const char *what) const
{
    return tagOf(kind, id) + what;
}

std::vector<std::vector<std::string>> SharedKeys::deliveryKeys(
    const std::vector<std::string_view> &receivers) const
{
    std::vector<std::vector<std::string>> keys(receivers.size());
    for (std::size_t i = 0; i < receivers.size(); ++i) {
        // The tag made once for both.
        std::string tag = tagOf('u', receivers[i]);
        std::string requests;
        requests.reserve(tag.size() + sizeof kRequests);
        requests.append(tag).append(kRequests);
        // The tag is given up to the inbox key here, so the requests key has to be copied from it
        // beforehand.
        keys[i] = {std::move(requests), std::move(tag.append(kInbox))};
    }
    return keys;
}

std::string SharedKeys::userKey(const std::string &user, const char *what) const
{
    return tagged('u', user, what);
}

std::string SharedKeys::groupKey(const std::string &id, const char *what) const
{
    return tagged('g', id, what);
}

std::string SharedKeys::fileId(char kind, const std::string &owner, const std::string &unique)
{
    return std::string(1, kind) + ':' + owner + '/' + unique;
}

std::string SharedKeys::fileKey(const std::string &id, const char *what) const
{
    // The unique part has no '/'; the owner may.
    const std::size_t slash = id.rfind('/');
    if (slash == std::string::npos || slash < 2 || id[1] != ':' || (id[0] != 'u' && id[0] != 'g'))
        return tagged('f', id, what); // names nothing stored
    // "g:a/b/0f" splits at its last slash into owner "a/b" and unique part "0f"; with what as
    // "file:", the key ends in "{g:a/b}:file:0f".
    return tagged(id[0], id.substr(2, slash - 2), what) + id.substr(slash + 1);
}

} // namespace timemu
