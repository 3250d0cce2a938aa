// quorvel-emulator kick USER: forces the user's session offline, as a log-in
// elsewhere would.
#include "command/service_client.h"
#include "command/subcommands.h"
#include "redis/shared_scripts.h"

namespace timemu::command {

int runKick(const CommandLine &line)
{
    const std::string &user = line.words[1];
    ServiceClient client(line);
    const RedisReply reply = client.script(
        scripts::kKick, {client.keys().session(user), client.keys().notices(user)}, {"kicked"});
    if (integerOf(reply.get()) != 1)
        throw CommandError(kExitFailed, '"' + user + "\" is not logged in");
    return 0;
}

} // namespace timemu::command
