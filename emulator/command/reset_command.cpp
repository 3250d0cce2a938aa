// quorvel-emulator reset: the namespace back to its starting state.
#include "command/service_client.h"
#include "command/subcommands.h"

namespace timemu::command {

int runReset(const CommandLine &line)
{
    ServiceClient client(line);
    client.resetNameSpace();
    return 0;
}

} // namespace timemu::command
