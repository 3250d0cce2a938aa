#include "file_character_count.h"

#include "regular_file.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#ifdef __SSE2__
#    include <emmintrin.h>
#endif

namespace quorvel {

namespace {

// Large enough to make the cost of a read call vanish, small enough to stay
// in the cache while it is counted.
constexpr std::size_t kReadBlockSize = 256 * 1024;

// Page-aligned: the kernel copies into a buffer that is not even aligned to
// a cache line several times more slowly.
struct alignas(4096) ReadBlock {
    unsigned char bytes[kReadBlockSize];
};

std::size_t countNonSpace(const unsigned char *data, std::size_t size)
{
#ifdef __SSE2__
    return countNonSpaceSse2(data, size);
#else
    return countNonSpacePortable(data, size);
#endif
}

ssize_t readBlock(int descriptor, ReadBlock &block)
{
    ssize_t got;
    do
        got = ::read(descriptor, block.bytes, sizeof block.bytes);
    while (got < 0 && errno == EINTR);
    return got;
}

} // namespace

uint64_t fileCharacterCount(const RegularFile &file)
{
    if (!file.isOpen())
        return 0;
    ::posix_fadvise(file.descriptor(), 0, 0, POSIX_FADV_SEQUENTIAL);
    // Not value-initialised: every byte counted has just been read.
    const std::unique_ptr<ReadBlock> block(new ReadBlock);
    uint64_t count = 0;
    ssize_t got;
    while ((got = readBlock(file.descriptor(), *block)) > 0)
        count += countNonSpace(block->bytes, static_cast<std::size_t>(got));
    return count;
}

std::size_t countNonSpacePortable(const unsigned char *data, std::size_t size)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // \t to \r are contiguous: one unsigned comparison covers all five.
        const unsigned char byte = data[i];
        count += (byte != ' ') & (static_cast<unsigned char>(byte - '\t') > '\r' - '\t');
    }
    return count;
}

#ifdef __SSE2__
std::size_t countNonSpaceSse2(const unsigned char *data, std::size_t size)
{
    constexpr std::size_t kWidth = sizeof(__m128i);
    // A byte lane counts at most 255 vectors before it is folded into the total.
    constexpr std::size_t kVectorsPerFold = 255;
    const __m128i zero = _mm_setzero_si128();
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i controlRange = _mm_set1_epi8('\r' - '\t');
    const __m128i space = _mm_set1_epi8(' ');

    __m128i spaces = zero; // two 64-bit sums
    std::size_t done = 0;
    while (size - done >= kWidth) {
        const std::size_t vectors = std::min((size - done) / kWidth, kVectorsPerFold);
        __m128i lanes = zero;
        for (std::size_t v = 0; v < vectors; ++v, done += kWidth) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + done));
            // byte - '\t' saturated down by 4 is 0 exactly for \t to \r.
            const __m128i control
                = _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(bytes, tab), controlRange), zero);
            const __m128i isSpace = _mm_or_si128(control, _mm_cmpeq_epi8(bytes, space));
            lanes = _mm_sub_epi8(lanes, isSpace); // a match is -1
        }
        spaces = _mm_add_epi64(spaces, _mm_sad_epu8(lanes, zero));
    }
    alignas(16) uint64_t sums[2];
    _mm_store_si128(reinterpret_cast<__m128i *>(sums), spaces);
    return done - static_cast<std::size_t>(sums[0] + sums[1])
        + countNonSpacePortable(data + done, size - done);
}
#endif

} // namespace quorvel
