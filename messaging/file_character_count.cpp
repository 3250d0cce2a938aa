// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "file_character_count.h"

#include "regular_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace quorvel {

namespace {

constexpr std::size_t kPageSize = 4096;
constexpr std::size_t kSmallestBlock = 64 * 1024;
constexpr std::size_t kLargestBlock = 1024 * 1024;
constexpr std::size_t kBlockWhenCacheUnknown = 256 * 1024;

// Large enough that the cost of a read call fades, small enough that the
// block is still in the core's own cache when it is counted right after the
// kernel has copied it there: half of the level 2 cache, the other half
// left to the page-cache lines that the copy streams through. A quarter
// pays for twice the read calls and counts no faster; larger blocks are
// counted from the shared cache.
std::size_t blockSizeForCache(long level2Size)
{
    if (level2Size <= 0)
        return kBlockWhenCacheUnknown;
    const std::size_t half = static_cast<std::size_t>(level2Size) / 2 / kPageSize * kPageSize;
    return std::clamp(half, kSmallestBlock, kLargestBlock);
}

struct FreeBlock {
    void operator()(unsigned char *block) const { std::free(block); }
};

// Page-aligned: the kernel copies into a buffer that is not even aligned to
// a cache line several times more slowly. Not initialised: every byte
// counted has just been read.
std::unique_ptr<unsigned char, FreeBlock> allocateBlock(std::size_t size)
{
    return std::unique_ptr<unsigned char, FreeBlock>(
        static_cast<unsigned char *>(std::aligned_alloc(kPageSize, size)));
}

ssize_t readBlock(int descriptor, unsigned char *block, std::size_t size)
{
    ssize_t got;
    do
        got = ::read(descriptor, block, size);
    while (got < 0 && errno == EINTR);
    return got;
}

} // namespace

std::size_t fileReadBlockSize()
{
    static const std::size_t size = blockSizeForCache(::sysconf(_SC_LEVEL2_CACHE_SIZE));
    return size;
}

uint64_t fileCharacterCount(const RegularFile &file)
{
    return fileCharacterCount(file, widestNonSpaceCount());
}

uint64_t fileCharacterCount(const RegularFile &file, NonSpaceCount count)
{
    if (!file.isOpen())
        return 0;
    ::posix_fadvise(file.descriptor(), 0, 0, POSIX_FADV_SEQUENTIAL);
    const std::size_t size = fileReadBlockSize();
    const auto block = allocateBlock(size);
    if (!block)
        return 0;
    uint64_t total = 0;
    ssize_t got;
    while ((got = readBlock(file.descriptor(), block.get(), size)) > 0)
        total += count(block.get(), static_cast<std::size_t>(got));
    return total;
}

} // namespace quorvel
