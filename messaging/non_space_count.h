// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Counting the bytes of a block that are not white space in the classic
// locale (space, \t, \n, \v, \f, \r), as one formatted extraction per
// character would count them, with the widest vector unit the processor has.
#pragma once

#include <cstddef>
#include <vector>

namespace quorvel {

using NonSpaceCount = std::size_t (*)(const unsigned char *data, std::size_t size);

struct NonSpaceCounter {
    const char *name; // "portable", "SSE2", "AVX2", "AVX-512BW"
    NonSpaceCount count;
};

// Every counter that this processor can run, the portable one first and the
// widest last. All of them give the same count for the same bytes.
std::vector<NonSpaceCounter> runnableNonSpaceCounters();

// The widest runnable counter, chosen once.
NonSpaceCount widestNonSpaceCount();

} // namespace quorvel
