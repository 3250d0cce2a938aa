// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "signatures/signature.h"

#include "service/emulator_variables.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace timemu {

namespace {

constexpr std::size_t kMacHexLength = 64;

// What the MAC covers: the identifier, a newline, the expiry in decimal. The
// expiry has no newline, so no two pairs give the same text.
std::string macHex(const std::string &secret, const std::string &identifier, int64_t expiry)
{
    const std::string text = identifier + '\n' + std::to_string(expiry);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
        reinterpret_cast<const unsigned char *>(text.data()), text.size(), mac, &length);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[mac[i] >> 4];
        out += hex[mac[i] & 0xf];
    }
    return out;
}

int64_t secondsOf(WallClock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// The latest expiry that the clock holds, with a day to spare for the
// arithmetic on it: later ones saturate to it (the year 2262).
const int64_t kLatestExpiry
    = std::chrono::duration_cast<std::chrono::seconds>(WallClock::duration::max()).count() - 86400;

} // namespace

std::optional<std::string> secretFromEnvironment()
{
    return emulatorSetting(EmulatorVariable::Secret);
}

std::string makeSignature(
    const std::string &secret, const std::string &identifier, WallClock::time_point expiry)
{
    const int64_t seconds = secondsOf(expiry);
    return std::to_string(seconds) + '.' + macHex(secret, identifier, seconds);
}

SignatureCheck checkSignature(const std::string &secret, const std::string &identifier,
    const std::string &signature, WallClock::time_point now)
{
    SignatureCheck check;
    const std::size_t dot = signature.find('.');
    if (dot == std::string::npos || dot == 0 || signature.size() - dot - 1 != kMacHexLength)
        return check;
    int64_t expiry = 0;
    const char *end = signature.data() + dot;
    const auto [last, error] = std::from_chars(signature.data(), end, expiry);
    // One spelling per expiry: "007" would carry the MAC of "7".
    if (error != std::errc() || last != end || expiry < 0
        || signature.compare(0, dot, std::to_string(expiry)) != 0)
        return check;
    const std::string expected = macHex(secret, identifier, expiry);
    if (CRYPTO_memcmp(expected.data(), signature.data() + dot + 1, kMacHexLength) != 0)
        return check;
    if (secondsOf(now) >= expiry) {
        check.verdict = SignatureCheck::Verdict::Expired;
        return check;
    }
    check.verdict = SignatureCheck::Verdict::Valid;
    check.expiry = WallClock::time_point(std::chrono::seconds(std::min(expiry, kLatestExpiry)));
    return check;
}

} // namespace timemu
