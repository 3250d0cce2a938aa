# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

# Shows that a guide's examples are the files that the tests load: each
# file must stand whole in a ```json block of the guide.
#
#   cmake -DGUIDE=docs/fixtures-and-peers.md "-DEXAMPLES=a.json;b.json" -P guide_examples.cmake

file(READ "${GUIDE}" guide)
foreach(example IN LISTS EXAMPLES)
    file(READ "${example}" content)
    string(FIND "${guide}" "```json\n${content}```" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${GUIDE} does not show ${example} as it stands")
    endif()
endforeach()
