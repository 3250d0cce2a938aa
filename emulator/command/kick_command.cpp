// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// quorvel-emulator kick USER: forces the user's session offline, as a log-in
// elsewhere would.
#include "command/service_actions.h"
#include "command/subcommands.h"
#include "shared_store/shared_scripts.h"

namespace timemu::command {

void kickUser(const CommandLine &line, const std::string &user)
{
    ServiceClient client(line);
    const RedisReply reply = client.script(
        scripts::kKick, {client.keys().session(user), client.keys().notices(user)}, {"kicked"});
    if (integerOf(reply.get()) != 1)
        throw CommandError(kExitFailed, '"' + user + "\" is not logged in", Cause::NotFound);
}

int runKick(const CommandLine &line)
{
    kickUser(line, line.words[1]);
    return 0;
}

} // namespace timemu::command
