// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The characters of a file as one formatted extraction per character would
// count them: every byte that is not white space in the classic locale.
#pragma once

#include "non_space_count.h"

#include <cstddef>
#include <cstdint>

namespace quorvel {

class RegularFile;

// Reads the file once, block by block, up to its end or the first read
// error, and counts each block with the widest runnable counter (or the
// given one); 0 when the file is not open.
uint64_t fileCharacterCount(const RegularFile &file);
uint64_t fileCharacterCount(const RegularFile &file, NonSpaceCount count);

// The size of the blocks read, fitted to the processor's cache once.
std::size_t fileReadBlockSize();

} // namespace quorvel
