// quorvel-emulator sign USER [--expires SECONDS]
#include "command/subcommands.h"
#include "signatures/signature.h"

#include <cstdio>

namespace timemu::command {

namespace {
constexpr int64_t kDefaultValidity = 86400;
constexpr int64_t kLongestValidity = 100LL * 366 * 86400;
} // namespace

int runSign(const CommandLine &line)
{
    const std::optional<std::string> secret = secretFromEnvironment();
    if (!secret)
        throw CommandError(kExitFailed, "sign needs the service's secret in QUORVEL_EMULATOR_SECRET");
    int64_t validity = kDefaultValidity;
    if (const std::optional<std::string> expires = line.value("--expires"))
        validity = parseWhole(*expires, "--expires", 0, kLongestValidity);
    const WallClock::time_point expiry = WallClock::now() + std::chrono::seconds(validity);
    std::printf("%s\n", makeSignature(*secret, line.words.at(1), expiry).c_str());
    return 0;
}

} // namespace timemu::command
