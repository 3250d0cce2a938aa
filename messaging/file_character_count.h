// The characters of a file as one formatted extraction per character would
// count them: every byte that is not white space in the classic locale
// (space, \t, \n, \v, \f, \r).
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

class RegularFile;

// Reads the file once, in blocks of a fixed size, up to its end or the first
// read error; 0 when it is not open.
uint64_t fileCharacterCount(const RegularFile &file);

// The counters of one block: the portable one, and where available the SSE2
// one, which must agree with it.
std::size_t countNonSpacePortable(const unsigned char *data, std::size_t size);
#ifdef __SSE2__
std::size_t countNonSpaceSse2(const unsigned char *data, std::size_t size);
#endif

} // namespace quorvel
