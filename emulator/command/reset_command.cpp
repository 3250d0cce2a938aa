// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// quorvel-emulator reset: the namespace back to its starting state.
#include "command/service_actions.h"
#include "command/subcommands.h"

namespace timemu::command {

void resetService(const CommandLine &line)
{
    ServiceClient client(line);
    client.resetNameSpace();
}

int runReset(const CommandLine &line)
{
    resetService(line);
    return 0;
}

} // namespace timemu::command
