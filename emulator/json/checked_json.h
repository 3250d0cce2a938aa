// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Reading a JSON file that a tester wrote (a fixture, a rules file) field by
// field: the first field that is wrong ends the reading with its path and
// what is wrong ("groups[1].members[0]: not a string").
#pragma once

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <string>
#include <string_view>

namespace timemu::checked {

using nlohmann::json;

// What ends the reading.
struct BadField {
    std::string text; // "PATH: WHAT"
};

[[noreturn]] void refuse(const std::string &path, const std::string &what);

// path[index] and path.name.
std::string at(const std::string &path, std::size_t index);
std::string member(const std::string &path, const char *name);

// The whole content of a file; false when it cannot be read.
bool readFile(const std::string &path, std::string *content);

// The whole text as JSON; what names the document in an error ("fixture").
json parse(std::string_view text, const char *what);

// The object at path, with no fields but those allowed.
const json &object(const json &value, const std::string &path, std::initializer_list<const char *> allowed);
// A field of an object at path; null when it is absent and not required.
const json *field(const json &object, const char *name, const std::string &path, bool required);
const json &array(const json &value, const std::string &path);
std::string text(const json &value, const std::string &path);
// A whole number from min to max.
int64_t whole(const json &value, const std::string &path, int64_t min, int64_t max);

} // namespace timemu::checked
