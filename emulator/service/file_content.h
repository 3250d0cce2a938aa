// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// What a download of a file element yields, held once: the send, the
// delivered message, its element and every download of it share one
// FileContent, which goes with the last of them.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include <sys/types.h>

namespace timemu {

class FileContent
{
public:
    // Bytes in memory: a delivered message's, or what a back end fetched.
    static std::shared_ptr<FileContent> fromBytes(std::string bytes);
    // A file being sent, opened without blocking and only when it is a
    // regular file, and not read: null with *code kCodeFileUnreadable when it
    // cannot be opened or is no regular file, kCodeFileTooLong when a
    // download's length cannot say its size.
    static std::shared_ptr<FileContent> openSent(const std::string &path, int32_t *code);

    ~FileContent();
    FileContent(const FileContent &) = delete;
    FileContent &operator=(const FileContent &) = delete;

    // The size in bytes, known without reading: a sent file's at the send.
    uint64_t size() const;

    struct Bytes {
        const char *data = "";
        uint32_t size = 0;
        int32_t code = 0; // nonzero: no bytes, the download fails with it
    };
    // The bytes. A sent file is read on the first call, on the calling
    // thread (an emulator thread), and kept for every later one: they are
    // the file's as it was when sent, or kCodeFileChanged when its size or
    // modification time differs from then (before or after the read), or
    // kCodeFileUnreadable when the read fails. The file is never mapped, so
    // truncating it cannot fault a reader of the bytes.
    Bytes load();

private:
    FileContent() = default;
    Bytes readSent();

    std::mutex m_mutex;
    bool m_loaded = false;
    Bytes m_bytes;
    std::string m_inMemory;
    std::unique_ptr<char[]> m_read; // a sent file's bytes, once read
    int m_descriptor = -1; // a sent file until it is read
    off_t m_size = 0; // as sent, or of the bytes in memory
    struct timespec m_modified {
    }; // as sent
};

} // namespace timemu
