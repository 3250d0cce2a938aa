// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "large_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace bench {

namespace {
// Builds one file for the whole process and offers the readings that benchmarks take around it.
// The first call of instance() writes the file and keeps its descriptor; after a failure the
// object stays, with ok() false and the reason in error(). readyFile() is the way in for a
// benchmark: it turns that failure into a skip and otherwise reads the file through once. The
// memory functions stand apart from the file and work on /proc/self.
constexpr std::size_t kReadBufferSize = std::size_t(1) << 20;
} // namespace

LargeFile &LargeFile::instance()
{
    static LargeFile file;
    return file;
}

LargeFile::LargeFile()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvel-bench-XXXXXX";
    if (!mkdtemp(folder.data())) {
        m_error = "cannot make a temporary folder: " + std::string(std::strerror(errno));
        return;
    }
    const std::string name = folder + "/one-gib";
    const int descriptor = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Kept at once, because unlink and rmdir below may overwrite errno. Both run before the check,
    // so the folder goes even when the open failed.
    const int openError = errno;
    ::unlink(name.c_str());
    ::rmdir(folder.c_str());
    if (descriptor < 0) {
        m_error = "cannot make the file: " + std::string(std::strerror(openError));
        return;
    }

    // Text-like bytes with white space among them, so that the count has work.
    std::vector<char> block(kReadBufferSize);
    // A fixed seed gives the same bytes in every run, so runs count the same text.
    std::mt19937 random(8);
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789 \t\n\r";
    for (char &c : block)
        c = kAlphabet[random() % (sizeof kAlphabet - 1)];
    // The size is a whole number of blocks, 1 GiB / 1 MiB = 1024 writes, so the last one needs no
    // trimming.
    for (std::size_t written = 0; written < kLargeFileSize; written += block.size()) {
        if (::write(descriptor, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
            m_error = "cannot write the file: " + std::string(std::strerror(errno));
            ::close(descriptor);
            return;
        }
    }
    // Set only after the last write, since ok() goes by the descriptor. It stays open because the
    // file has no name left to hold its storage.
    m_descriptor = descriptor;
    m_path = "/proc/self/fd/" + std::to_string(descriptor);
}

double LargeFile::residentShare() const
{
    void *map = ::mmap(nullptr, kLargeFileSize, PROT_READ, MAP_SHARED, m_descriptor, 0);
    if (map == MAP_FAILED)
        return 0;
    const long page = ::sysconf(_SC_PAGESIZE);
    // mincore fills one byte per page, hence the rounding up: with 4096-byte pages, 262144
    // entries. If it fails, resident stays 0 and so does the share.
    std::vector<unsigned char> pages((kLargeFileSize + page - 1) / page);
    std::size_t resident = 0;
    if (::mincore(map, kLargeFileSize, pages.data()) == 0) {
        for (unsigned char p : pages)
            resident += p & 1;
    }
    ::munmap(map, kLargeFileSize);
    return static_cast<double>(resident) / static_cast<double>(pages.size());
}

// Memory from aligned_alloc must go back through free, not delete.
struct FreeBuffer {
    void operator()(char *buffer) const { std::free(buffer); }
};

std::size_t readAll(const std::string &path)
{
    // Page-aligned, as the library's own block is: the kernel copies into a
    // buffer that starts off a page boundary more slowly, and the baseline
    // would be held to an unfairly slow loop.
    static const std::unique_ptr<char, FreeBuffer> buffer(
        static_cast<char *>(std::aligned_alloc(std::size_t(::sysconf(_SC_PAGESIZE)), kReadBufferSize)));
    // Opening the /proc path gives a new file offset, so reading starts at byte 0 although the
    // writing descriptor stands at the end.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t total = 0;
    ssize_t got;
    while ((got = ::read(descriptor, buffer.get(), kReadBufferSize)) > 0)
        total += static_cast<std::size_t>(got);
    ::close(descriptor);
    return total;
}

const LargeFile *readyFile(benchmark::State &state)
{
    const LargeFile &file = LargeFile::instance();
    if (!file.ok()) {
        state.SkipWithError(file.error().c_str());
        return nullptr;
    }
    readAll(file.path());
    return &file;
}

long long statusBytes(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        // The colon must follow directly, so that a field does not match a longer name that begins
        // with it. For "VmRSS:  2048 kB", atoll skips the blanks, stops at "kB" and the result is
        // 2097152.
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::atoll(line.c_str() + length + 1) * 1024; // given in kB
    }
    return -1;
}

bool resetPeakMemory()
{
    malloc_trim(0);
    std::ofstream clearRefs("/proc/self/clear_refs");
    clearRefs << "5";
    // Flushed here so that a refused write shows in the stream's state, which is the return value.
    clearRefs.flush();
    return static_cast<bool>(clearRefs);
}

} // namespace bench
