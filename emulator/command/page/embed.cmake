# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

# Writes OUTPUT, a header that holds each page file (NAMES and FILES, in the
# same order) as a string view of its bytes, so that the command serves the
# page without files beside it.
set(text "// Made by embed.cmake from the files in page/.\n#pragma once\n\n#include <string_view>\n\nnamespace timemu::command::page {\n")
list(LENGTH NAMES count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
    list(GET NAMES ${i} name)
    list(GET FILES ${i} file)
    file(READ "${file}" hex HEX)
    string(LENGTH "${hex}" length)
    math(EXPR size "${length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    string(APPEND text "inline constexpr char ${name}Bytes[] = {${bytes}};\n")
    string(APPEND text "inline constexpr std::string_view ${name}(${name}Bytes, ${size});\n")
endforeach()
string(APPEND text "} // namespace timemu::command::page\n")
file(WRITE "${OUTPUT}" "${text}")
