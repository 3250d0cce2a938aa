// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// quorvel-emulator sign USER [--expires SECONDS]
#include "command/service_actions.h"
#include "command/subcommands.h"
#include "signatures/signature.h"

#include <cstdio>

namespace timemu::command {

namespace {
constexpr int64_t kDefaultValidity = 86400;
// 100 years of 366 days are 3162240000 seconds, more than 32 bits hold with a sign, so the LL
// keeps the product in 64 bits.
constexpr int64_t kLongestValidity = 100LL * 366 * 86400;
} // namespace

std::string signature(const std::string &user, const std::optional<std::string> &expires)
{
    const std::optional<std::string> secret = secretFromEnvironment();
    if (!secret)
        throw CommandError(
            kExitFailed, "sign needs the service's secret in QUORVEL_EMULATOR_SECRET", Cause::Conflict);
    int64_t validity = kDefaultValidity;
    if (expires)
        validity = parseWhole(*expires, "--expires", 0, kLongestValidity);
    const WallClock::time_point expiry = WallClock::now() + std::chrono::seconds(validity);
    return makeSignature(*secret, user, expiry);
}

int runSign(const CommandLine &line)
{
    std::printf("%s\n", signature(line.words.at(1), line.value("--expires")).c_str());
    return 0;
}

} // namespace timemu::command
