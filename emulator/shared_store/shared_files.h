// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Files on the shared service: stored in pieces in their owner's hash tag,
// whole or not at all, with a size limit and an expiry, so that a receiver on
// any machine downloads them.
#pragma once

#include "redis/redis_router.h"
#include "shared_store/shared_keys.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace timemu {

struct FileLimits {
    static constexpr uint64_t kDefaultMaxBytes = uint64_t(64) << 20;
    static constexpr std::chrono::seconds kDefaultExpiry {24 * 3600};

    uint64_t maxBytes = kDefaultMaxBytes;
    std::chrono::seconds expiry = kDefaultExpiry;

    // The defaults, changed by QUORVEL_EMULATOR_FILE_LIMIT (bytes) and
    // QUORVEL_EMULATOR_FILE_EXPIRY (seconds); a value that does not parse is
    // named on standard error and left out.
    static FileLimits fromEnvironment();
};

// A file as the scripts store it, with a message (kDeliver) or alone
// (kStoreFile).
struct FileToStore {
    std::string id;
    RedisArguments keys; // file, pieces
    RedisArguments arguments; // size, expiry, piece count, the pieces
};
// kind and owner: the tag it goes into (SharedKeys::fileId).
FileToStore fileToStore(const SharedKeys &keys, char kind, const std::string &owner, std::string_view bytes,
    const FileLimits &limits);
// The same under an id that SharedKeys::fileId made.
FileToStore fileToStore(
    const SharedKeys &keys, std::string id, std::string_view bytes, const FileLimits &limits);
// Stores a file alone, for the request marked in requests (the marks of the
// file's tag), if that can be done by effectBy; false, with nothing of it
// stored, when Redis fails or it is too late.
bool storeFile(RedisRouter &redis, const FileToStore &file, const std::string &requests,
    const std::string &request, Deadline effectBy, Deadline deadline);
// Removes a stored file whose message could not be sent.
void removeFile(RedisRouter &redis, const SharedKeys &keys, const std::string &id, Deadline deadline);

struct FetchedFile {
    std::string bytes;
    int32_t code = 0;
};
// The stored bytes, piece by piece: kCodeFileExpired when they are gone,
// kCodeServiceUnavailable when Redis fails on the way.
FetchedFile fetchFile(RedisRouter &redis, const SharedKeys &keys, const std::string &id, Deadline deadline);

} // namespace timemu
