// Files on the shared service: stored in pieces under one hash tag, with a
// size limit and an expiry, so that a receiver on any machine downloads them.
#pragma once

#include "redis/redis_router.h"
#include "redis/shared_keys.h"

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

struct StoredFile {
    std::string id; // empty when code says why not
    int32_t code = 0;
};
// Stores the bytes: kCodeFileTooLarge over the limit, kCodeServiceUnavailable
// when Redis fails on the way (what was stored of it then expires).
StoredFile storeFile(
    RedisRouter &redis, const SharedKeys &keys, std::string_view bytes, const FileLimits &limits);

struct FetchedFile {
    std::string bytes;
    int32_t code = 0;
};
// The stored bytes, piece by piece: kCodeFileExpired when they are gone,
// kCodeServiceUnavailable when Redis fails on the way.
FetchedFile fetchFile(RedisRouter &redis, const SharedKeys &keys, const std::string &id);

} // namespace timemu
