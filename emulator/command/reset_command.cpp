// quorvel-emulator reset: the namespace back to its starting state.
#include "service_client.h"
#include "shared_scripts.h"
#include "subcommands.h"

namespace timemu::command {

int runReset(const CommandLine &line)
{
    ServiceClient client(line);
    std::vector<std::string> keys = client.scanKeys();
    for (std::size_t start = 0; start < keys.size(); start += 1000) {
        RedisArguments unlink {"UNLINK"};
        unlink.insert(unlink.end(), keys.begin() + static_cast<std::ptrdiff_t>(start),
            keys.begin() + static_cast<std::ptrdiff_t>(std::min(keys.size(), start + 1000)));
        client.run(unlink);
    }
    client.seed();
    return 0;
}

} // namespace timemu::command
