// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "shared_store/shared_files.h"

#include "service/emulator_variables.h"
#include "shared_store/shared_scripts.h"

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

// The whole text has to be one number that fits T: "12" passes, while "", "12s" and " 12" do not.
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
    char id[33];
    // Four draws of eight hex digits make 32 characters, and the 33rd holds the terminator. The
    // result has no '/', which fileKey relies on to split an id at its last slash.
    std::snprintf(id, sizeof id, "%08x%08x%08x%08x", device(), device(), device(), device());
    return id;
}

} // namespace

FileLimits FileLimits::fromEnvironment()
{
    FileLimits limits;
    if (const std::optional<std::string> text = emulatorSetting(EmulatorVariable::FileLimit)) {
        if (!parseNumber(text->c_str(), &limits.maxBytes))
            warnIgnored(EmulatorVariable::FileLimit, *text, "bytes");
    }
    if (const std::optional<std::string> text = emulatorSetting(EmulatorVariable::FileExpiry)) {
        long long seconds = 0;
        // Parsed into a local first, so that zero, a negative number or malformed text leaves the
        // default expiry in place.
        if (parseNumber(text->c_str(), &seconds) && seconds > 0)
            limits.expiry = std::chrono::seconds(seconds);
        else
            warnIgnored(EmulatorVariable::FileExpiry, *text, "seconds");
    }
    return limits;
}

FileToStore fileToStore(const SharedKeys &keys, char kind, const std::string &owner, std::string_view bytes,
    const FileLimits &limits)
{
    return fileToStore(keys, SharedKeys::fileId(kind, owner, newFileId()), bytes, limits);
}

// Of the limits only the expiry is used here; holding bytes to maxBytes is up to the caller.
FileToStore fileToStore(
    const SharedKeys &keys, std::string id, std::string_view bytes, const FileLimits &limits)
{
    FileToStore file;
    file.id = std::move(id);
    file.keys = {keys.file(file.id), keys.filePieces(file.id)};
    // An empty file is one empty piece.
    const std::size_t count = std::max<std::size_t>(1, (bytes.size() + kPieceBytes - 1) / kPieceBytes);
    file.arguments
        = {std::to_string(bytes.size()), std::to_string(limits.expiry.count()), std::to_string(count)};
    // substr stops at the end of the bytes, so the last piece may be short: 2621440 bytes make
    // three pieces of 1048576, 1048576 and 524288. For an empty file, substr(0) is still valid and
    // gives the one empty piece.
    for (std::size_t i = 0; i < count; ++i)
        file.arguments.emplace_back(bytes.substr(i * kPieceBytes, kPieceBytes));
    return file;
}

bool storeFile(RedisRouter &redis, const FileToStore &file, const std::string &requests,
    const std::string &request, Deadline effectBy, Deadline deadline)
{
    // The marks go ahead of the file's own keys, and the request ahead of its arguments. All three
    // keys must share one hash tag, since a cluster runs a script only on keys of one slot.
    RedisArguments keys {requests};
    keys.insert(keys.end(), file.keys.begin(), file.keys.end());
    RedisArguments arguments {request};
    arguments.insert(arguments.end(), file.arguments.begin(), file.arguments.end());
    RedisReply reply = redis.scriptUntil(scripts::kStoreFile, keys, arguments, effectBy, deadline);
    // Only an array that starts with 1 counts as stored; an error or another kind of reply gives
    // false.
    return !isError(reply) && reply->type == REDIS_REPLY_ARRAY && integerOf(reply->element[0]) == 1;
}

void removeFile(RedisRouter &redis, const SharedKeys &keys, const std::string &id, Deadline deadline)
{
    // Both keys lie in the owner's tag, so one command can name them on a cluster. UNLINK frees
    // the pieces in the background, so a large file does not hold Redis up.
    redis.run({"UNLINK", keys.file(id), keys.filePieces(id)}, deadline);
}

FetchedFile fetchFile(RedisRouter &redis, const SharedKeys &keys, const std::string &id, Deadline deadline)
{
    RedisReply meta = redis.run({"HMGET", keys.file(id), "size", "pieces"}, deadline);
    if (isError(meta) || meta->type != REDIS_REPLY_ARRAY || meta->elements != 2)
        return {{}, kCodeServiceUnavailable};
    uint64_t size = 0;
    uint64_t count = 0;
    const std::string sizeText = stringOf(meta->element[0]);
    const std::string countText = stringOf(meta->element[1]);
    // HMGET answers a missing key with nil fields, not with an error, so a file that is gone is
    // noticed by its numbers.
    if (!parseNumber(sizeText.c_str(), &size) || !parseNumber(countText.c_str(), &count))
        return {{}, kCodeFileExpired};
    FetchedFile fetched;
    fetched.bytes.reserve(size);
    const std::string pieces = keys.filePieces(id);
    // The round trips share the one deadline; a file of many pieces gets no extra time.
    for (uint64_t i = 0; i < count; ++i) {
        const std::string index = std::to_string(i);
        RedisReply piece = redis.run({"LINDEX", pieces, index}, deadline);
        if (isError(piece))
            return {{}, kCodeServiceUnavailable};
        if (piece->type != REDIS_REPLY_STRING) // expired on the way
            return {{}, kCodeFileExpired};
        fetched.bytes.append(piece->str, piece->len);
    }
    // The pieces come in separate round trips, so their sum is checked against the size read at
    // the start before the bytes are handed out.
    if (fetched.bytes.size() != size)
        return {{}, kCodeFileExpired};
    return fetched;
}

} // namespace timemu
