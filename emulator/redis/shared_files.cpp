/*
 * Keeps a byte string in Redis as a list of pieces beside a hash with its size and piece count,
 * and reads it back. storeFile() draws an id, pushes the pieces and writes the hash last;
 * fetchFile() goes the other way, hash first and then the pieces by index, so a file counts as
 * present only through its hash. Both keys come from the id through SharedKeys and get the same
 * expiry. A failure is returned as a code, with the id or the bytes left empty.
 */
#include "redis/shared_files.h"

#include <tim_emulator.h>

#include <hiredis/hiredis.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace timemu {

namespace {

// Small enough that no command holds Redis long, large enough that a file
// at the limit takes few round trips.
constexpr std::size_t kPieceBytes = std::size_t(1) << 20;

// The whole text must be a number that fits T: "12" passes, while "", "12x" and " 12" fail, as
// does "-1" for an unsigned T.
template <typename T>
bool parseNumber(const char *text, T *value)
{
    const char *end = text + std::char_traits<char>::length(text);
    const auto [last, error] = std::from_chars(text, end, *value);
    return text != end && error == std::errc() && last == end;
}

std::string newFileId()
{
    std::random_device device;
    // Four numbers of 8 hex digits and the closing NUL: 4 * 8 + 1 = 33.
    char id[33];
    std::snprintf(id, sizeof id, "%08x%08x%08x%08x", device(), device(), device(), device());
    return id;
}

} // namespace

FileLimits FileLimits::fromEnvironment()
{
    FileLimits limits;
    if (const char *text = std::getenv("QUORVEL_EMULATOR_FILE_LIMIT"); text && *text) {
        if (!parseNumber(text, &limits.maxBytes))
            std::fprintf(stderr,
                "libtim emulator: ignoring \"%s\" in QUORVEL_EMULATOR_FILE_LIMIT: expected bytes\n", text);
    }
    if (const char *text = std::getenv("QUORVEL_EMULATOR_FILE_EXPIRY"); text && *text) {
        long long seconds = 0;
        // Zero and negative values are refused because EXPIRE with such a time deletes the key at
        // once.
        if (parseNumber(text, &seconds) && seconds > 0)
            limits.expiry = std::chrono::seconds(seconds);
        else
            std::fprintf(stderr,
                "libtim emulator: ignoring \"%s\" in QUORVEL_EMULATOR_FILE_EXPIRY: expected seconds\n", text);
    }
    return limits;
}

StoredFile storeFile(
    RedisRouter &redis, const SharedKeys &keys, std::string_view bytes, const FileLimits &limits)
{
    if (bytes.size() > limits.maxBytes)
        return {{}, kCodeFileTooLarge};
    const std::string id = newFileId();
    const std::string pieces = keys.filePieces(id);
    const std::string expiry = std::to_string(limits.expiry.count());
    // An empty file is one empty piece.
    const std::size_t count = std::max<std::size_t>(1, (bytes.size() + kPieceBytes - 1) / kPieceBytes);
    // The pieces first, each push renewing the expiry, so that a store that
    // fails part way leaves nothing for ever; the file's hash last, so that
    // it exists only once every piece does.
    for (std::size_t i = 0; i < count; ++i) {
        // substr() shortens the last piece by itself: 2.5 MiB gives a count of 3 and pieces of 1,
        // 1 and 0.5 MiB. For an empty file it starts at the very end, which is allowed and yields
        // the one empty piece.
        const std::vector<RedisReply> replies
            = redis.pipeline({{"RPUSH", pieces, std::string(bytes.substr(i * kPieceBytes, kPieceBytes))},
                {"EXPIRE", pieces, expiry}});
        // The number of replies is tested first, so that a pipeline cut short fails here instead
        // of being indexed past its end.
        if (replies.size() != 2 || isError(replies[0]) || isError(replies[1]))
            return {{}, kCodeServiceUnavailable};
    }
    const std::string file = keys.file(id);
    const std::vector<RedisReply> replies = redis.pipeline(
        {{"HSET", file, "size", std::to_string(bytes.size()), "pieces", std::to_string(count)},
            {"EXPIRE", file, expiry}});
    if (replies.size() != 2 || isError(replies[0]) || isError(replies[1]))
        return {{}, kCodeServiceUnavailable};
    return {id, 0};
}

FetchedFile fetchFile(RedisRouter &redis, const SharedKeys &keys, const std::string &id)
{
    RedisReply meta = redis.run({"HMGET", keys.file(id), "size", "pieces"});
    if (isError(meta) || meta->type != REDIS_REPLY_ARRAY || meta->elements != 2)
        return {{}, kCodeServiceUnavailable};
    uint64_t size = 0;
    uint64_t count = 0;
    const std::string sizeText = stringOf(meta->element[0]);
    const std::string countText = stringOf(meta->element[1]);
    // HMGET on a missing key is no error but two nil elements, so a file that is gone shows up
    // here, as texts that are not numbers.
    if (!parseNumber(sizeText.c_str(), &size) || !parseNumber(countText.c_str(), &count))
        return {{}, kCodeFileExpired};
    FetchedFile fetched;
    fetched.bytes.reserve(size);
    const std::string pieces = keys.filePieces(id);
    for (uint64_t i = 0; i < count; ++i) {
        const std::string index = std::to_string(i);
        RedisReply piece = redis.run({"LINDEX", pieces, index});
        if (isError(piece))
            return {{}, kCodeServiceUnavailable};
        if (piece->type != REDIS_REPLY_STRING) // expired on the way
            return {{}, kCodeFileExpired};
        // Appended by length, since a piece may hold NUL bytes.
        fetched.bytes.append(piece->str, piece->len);
    }
    // The pieces must add up to the size in the hash; a different total is reported as expired,
    // not returned as a damaged file.
    if (fetched.bytes.size() != size)
        return {{}, kCodeFileExpired};
    return fetched;
}

} // namespace timemu
