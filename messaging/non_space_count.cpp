// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "non_space_count.h"

#include <algorithm>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#    define QUORVEL_X86_64_VECTORS
#    include <immintrin.h>
#endif

namespace quorvel {

namespace {

std::size_t countPortable(const unsigned char *data, std::size_t size)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // \t to \r are contiguous: one unsigned comparison covers all five.
        const unsigned char byte = data[i];
        count += (byte != ' ') & (static_cast<unsigned char>(byte - '\t') > '\r' - '\t');
    }
    return count;
}

#ifdef QUORVEL_X86_64_VECTORS

// A byte lane counts at most 255 matches before it is folded into the total.
constexpr std::size_t kMatchesPerLane = 255;

// For each value of a byte's low four bits, the white-space byte that has
// them, or 0 where none has: a byte is white space exactly when this table,
// looked up by its low bits, gives the byte back. A byte of 0x80 or more
// looks up 0, and no white-space byte is 0. Repeated for each 16-byte lane.
// clang-format off
alignas(64) constexpr unsigned char kWhiteSpaceByLowBits[64] = {
    ' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0,
    ' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0,
    ' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0,
    ' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0,
};
// clang-format on

// SSE2 has no byte table lookup: white space is a space, or a byte that
// lies from \t to \r.
std::size_t countSse2(const unsigned char *data, std::size_t size)
{
    constexpr std::size_t kWidth = sizeof(__m128i);
    const __m128i zero = _mm_setzero_si128();
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i controlRange = _mm_set1_epi8('\r' - '\t');
    const __m128i space = _mm_set1_epi8(' ');

    __m128i spaces = zero; // two 64-bit sums
    std::size_t done = 0;
    while (size - done >= kWidth) {
        const std::size_t vectors = std::min((size - done) / kWidth, kMatchesPerLane);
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
    return done - static_cast<std::size_t>(sums[0] + sums[1]) + countPortable(data + done, size - done);
}

// Four vectors a step, so that four loads are in flight while the block is
// read back from the cache.
__attribute__((target("avx2"))) std::size_t countAvx2(const unsigned char *data, std::size_t size)
{
    constexpr std::size_t kStep = 4 * sizeof(__m256i);
    const __m256i table = _mm256_load_si256(reinterpret_cast<const __m256i *>(kWhiteSpaceByLowBits));
    const __m256i zero = _mm256_setzero_si256();

    __m256i spaces = zero; // four 64-bit sums
    std::size_t done = 0;
    while (size - done >= kStep) {
        const std::size_t steps = std::min((size - done) / kStep, kMatchesPerLane);
        __m256i lanes0 = zero, lanes1 = zero, lanes2 = zero, lanes3 = zero;
        for (std::size_t s = 0; s < steps; ++s, done += kStep) {
            const auto *vectors = reinterpret_cast<const __m256i *>(data + done);
            const __m256i bytes0 = _mm256_loadu_si256(vectors);
            const __m256i bytes1 = _mm256_loadu_si256(vectors + 1);
            const __m256i bytes2 = _mm256_loadu_si256(vectors + 2);
            const __m256i bytes3 = _mm256_loadu_si256(vectors + 3);
            // A match is -1, so subtracting it counts one.
            lanes0 = _mm256_sub_epi8(lanes0, _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, bytes0), bytes0));
            lanes1 = _mm256_sub_epi8(lanes1, _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, bytes1), bytes1));
            lanes2 = _mm256_sub_epi8(lanes2, _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, bytes2), bytes2));
            lanes3 = _mm256_sub_epi8(lanes3, _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, bytes3), bytes3));
        }
        const __m256i sums01 = _mm256_add_epi64(_mm256_sad_epu8(lanes0, zero), _mm256_sad_epu8(lanes1, zero));
        const __m256i sums23 = _mm256_add_epi64(_mm256_sad_epu8(lanes2, zero), _mm256_sad_epu8(lanes3, zero));
        spaces = _mm256_add_epi64(spaces, _mm256_add_epi64(sums01, sums23));
    }
    alignas(32) uint64_t sums[4];
    _mm256_store_si256(reinterpret_cast<__m256i *>(sums), spaces);
    // Upper halves left in use would slow down every SSE instruction after
    // this, on this thread, the tail's and the host's.
    _mm256_zeroupper();
    return done - static_cast<std::size_t>(sums[0] + sums[1] + sums[2] + sums[3])
        + countSse2(data + done, size - done);
}

// A comparison gives a 64-bit mask, counted as it comes: no lanes to fold.
__attribute__((target("avx512bw,popcnt"))) std::size_t countAvx512bw(
    const unsigned char *data, std::size_t size)
{
    constexpr std::size_t kWidth = sizeof(__m512i);
    constexpr std::size_t kStep = 4 * kWidth;
    const __m512i table = _mm512_load_si512(kWhiteSpaceByLowBits);

    uint64_t spaces = 0;
    std::size_t done = 0;
    for (; size - done >= kStep; done += kStep) {
        const __m512i bytes0 = _mm512_loadu_si512(data + done);
        const __m512i bytes1 = _mm512_loadu_si512(data + done + kWidth);
        const __m512i bytes2 = _mm512_loadu_si512(data + done + 2 * kWidth);
        const __m512i bytes3 = _mm512_loadu_si512(data + done + 3 * kWidth);
        spaces += _mm_popcnt_u64(_mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(table, bytes0), bytes0))
            + _mm_popcnt_u64(_mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(table, bytes1), bytes1))
            + _mm_popcnt_u64(_mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(table, bytes2), bytes2))
            + _mm_popcnt_u64(_mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(table, bytes3), bytes3));
    }
    _mm256_zeroupper();
    return done - static_cast<std::size_t>(spaces) + countAvx2(data + done, size - done);
}

#endif // QUORVEL_X86_64_VECTORS

} // namespace

std::vector<NonSpaceCounter> runnableNonSpaceCounters()
{
    std::vector<NonSpaceCounter> counters {{"portable", &countPortable}};
#ifdef QUORVEL_X86_64_VECTORS
    // Every x86-64 processor has SSE2. The others are asked of the processor
    // and of the system, which must save their registers.
    counters.push_back({"SSE2", &countSse2});
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        counters.push_back({"AVX2", &countAvx2});
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512bw")
        && __builtin_cpu_supports("popcnt"))
        counters.push_back({"AVX-512BW", &countAvx512bw});
#endif
    return counters;
}

NonSpaceCount widestNonSpaceCount()
{
    static const NonSpaceCount widest = runnableNonSpaceCounters().back().count;
    return widest;
}

} // namespace quorvel
