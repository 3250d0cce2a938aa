// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Log-in signatures for a service that has a secret: an HMAC-SHA256, made
// with the secret, over the identifier and an expiry that the signature
// carries, so that the service needs nothing but the secret to check one.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace timemu {

using WallClock = std::chrono::system_clock;

// QUORVEL_EMULATOR_SECRET, or nothing when it is unset or empty.
std::optional<std::string> secretFromEnvironment();

// "EXPIRY.MAC": the expiry in seconds since the epoch, then the MAC in
// lowercase hex.
std::string makeSignature(
    const std::string &secret, const std::string &identifier, WallClock::time_point expiry);

struct SignatureCheck {
    enum class Verdict { Valid, Bad, Expired };
    Verdict verdict = Verdict::Bad;
    // When the verdict is Valid; an expiry beyond what the clock holds
    // saturates to the latest it does, so that nothing overflows.
    WallClock::time_point expiry;
};
SignatureCheck checkSignature(const std::string &secret, const std::string &identifier,
    const std::string &signature, WallClock::time_point now = WallClock::now());

} // namespace timemu
