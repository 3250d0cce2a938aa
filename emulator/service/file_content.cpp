// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "service/file_content.h"

#include <tim_emulator.h>

#include <cerrno>
#include <limits>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace timemu {

namespace {

// Holds bytes given in memory, or an open descriptor that is read at the first load(). openSent()
// notes the file's size and modification time, and readSent() compares them through the helper
// below, before and after reading. The mutex makes threads that share the object wait for that
// single read. Its result is kept even when it is a failure, so later calls do not try again.
bool sameFile(const struct stat &status, off_t size, const struct timespec &modified)
{
    return status.st_size == size && status.st_mtim.tv_sec == modified.tv_sec
        && status.st_mtim.tv_nsec == modified.tv_nsec;
}

} // namespace

std::shared_ptr<FileContent> FileContent::fromBytes(std::string bytes)
{
    // The constructor is private, which rules out std::make_shared.
    std::shared_ptr<FileContent> content(new FileContent);
    content->m_inMemory = std::move(bytes);
    content->m_size = static_cast<off_t>(content->m_inMemory.size());
    return content;
}

std::shared_ptr<FileContent> FileContent::openSent(const std::string &path, int32_t *code)
{
    *code = kCodeFileUnreadable;
    // A path holding a NUL names no file; its part before the NUL is another.
    if (path.empty() || path.find('\0') != std::string::npos)
        return nullptr;
    // Non-blocking, so that a FIFO without a writer returns at once; it is
    // then no regular file and is never read.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    struct stat status;
    // Asks about the open descriptor, not the path, so the answer holds for this very file even if
    // the path has since been replaced.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return nullptr;
    }
    // Bytes::size has 32 bits: a file of 4294967295 bytes still passes, one byte more is refused.
    if (static_cast<uint64_t>(status.st_size) > std::numeric_limits<uint32_t>::max()) {
        ::close(descriptor);
        *code = kCodeFileTooLong;
        return nullptr;
    }
    std::shared_ptr<FileContent> content(new FileContent);
    // From here the destructor closes the descriptor; the earlier returns have to do it
    // themselves.
    content->m_descriptor = descriptor;
    content->m_size = status.st_size;
    content->m_modified = status.st_mtim;
    *code = 0;
    return content;
}

FileContent::~FileContent()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

uint64_t FileContent::size() const
{
    return m_size;
}

FileContent::Bytes FileContent::load()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_loaded) {
        m_loaded = true;
        if (m_descriptor < 0) {
            // Points into this object, so the bytes last only as long as the FileContent does.
            m_bytes.data = m_inMemory.data();
            m_bytes.size = static_cast<uint32_t>(m_inMemory.size());
        } else {
            m_bytes = readSent();
            ::close(m_descriptor);
            // Keeps the destructor from closing the number again, which may by then belong to
            // another file.
            m_descriptor = -1;
        }
    }
    return m_bytes;
}

FileContent::Bytes FileContent::readSent()
{
    Bytes failed;
    failed.code = kCodeFileChanged;
    struct stat status;
    if (::fstat(m_descriptor, &status) != 0 || !sameFile(status, m_size, m_modified))
        return failed;
    const auto size = static_cast<std::size_t>(m_size);
    // A failed allocation gives null, reported as a code instead of an exception. An empty file
    // still gets one byte of storage.
    m_read.reset(new (std::nothrow) char[size ? size : 1]);
    if (!m_read) {
        failed.code = kCodeFileUnreadable;
        return failed;
    }
    std::size_t done = 0;
    while (done < size) {
        // A read may return less than asked: with 6 of 10 bytes done, the next round asks for 4 at
        // offset 6.
        const ssize_t got = ::pread(m_descriptor, m_read.get() + done, size - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            m_read.reset();
            failed.code = got == 0 ? kCodeFileChanged : kCodeFileUnreadable; // shorter than sent
            return failed;
        }
        done += static_cast<std::size_t>(got);
    }
    // Written to while it was read: the bytes may be a mix of old and new.
    if (::fstat(m_descriptor, &status) != 0 || !sameFile(status, m_size, m_modified)) {
        m_read.reset();
        return failed;
    }
    Bytes bytes;
    bytes.data = m_read.get();
    bytes.size = static_cast<uint32_t>(size);
    return bytes;
}

} // namespace timemu
