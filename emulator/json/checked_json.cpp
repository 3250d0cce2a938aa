// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "json/checked_json.h"

#include <fstream>
#include <iterator>

namespace timemu::checked {

// Never returns, so the checks below can use a value right after the test that would have refused
// it.
void refuse(const std::string &path, const std::string &what)
{
    throw BadField {path + ": " + what};
}

std::string at(const std::string &path, std::size_t index)
{
    return path + '[' + std::to_string(index) + ']';
}

std::string member(const std::string &path, const char *name)
{
    return path + '.' + name;
}

bool readFile(const std::string &path, std::string *content)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    content->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The reported position counts from 0: a bad first byte has e.byte 1 and is shown as byte 0. An
// e.byte of 0 stays 0, as subtracting from it would wrap round to a huge number.
json parse(std::string_view text, const char *what)
{
    try {
        return json::parse(text.begin(), text.end());
    } catch (const json::parse_error &e) {
        // Our own words: the library's would name its internals.
        // The library counts the bytes read, so the bad one is the last of them.
        refuse(what, "not JSON (at byte " + std::to_string(e.byte > 0 ? e.byte - 1 : 0) + ")");
    }
}

// Returns the value it was given, not a copy, so the result lives only as long as the caller's
// document.
const json &object(const json &value, const std::string &path, std::initializer_list<const char *> allowed)
{
    if (!value.is_object())
        refuse(path, "not an object");
    for (const auto &item : value.items()) {
        bool known = false;
        for (const char *name : allowed)
            known = known || item.key() == name;
        if (!known)
            refuse(member(path, item.key().c_str()), "not a field of this object");
    }
    return value;
}

// With required set the result is never null, so callers dereference it directly. A field that
// holds a JSON null counts as present and is left for the type checks to refuse.
const json *field(const json &object, const char *name, const std::string &path, bool required)
{
    const auto found = object.find(name);
    if (found == object.end()) {
        if (required)
            refuse(member(path, name), "missing");
        return nullptr;
    }
    return &*found;
}

const json &array(const json &value, const std::string &path)
{
    if (!value.is_array())
        refuse(path, "not an array");
    return value;
}

std::string text(const json &value, const std::string &path)
{
    if (!value.is_string())
        refuse(path, "not a string");
    return value.get<std::string>();
}

int64_t whole(const json &value, const std::string &path, int64_t min, int64_t max)
{
    // The unsigned test has to come before get<int64_t>(), which would turn 18446744073709551615
    // into -1 and let it pass a range that includes -1. A number written as 1.0 is a float to the
    // library and is refused.
    if (!value.is_number_integer()
        || (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(INT64_MAX))
        || value.get<int64_t>() < min || value.get<int64_t>() > max)
        refuse(path, "not a whole number from " + std::to_string(min) + " to " + std::to_string(max));
    return value.get<int64_t>();
}

} // namespace timemu::checked
