// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The console's HTTP API and page: each route calls the subcommand's own
// function, and answers its errors with their texts and a fitting status.
#pragma once

#include "command/command_line.h"
#include "command/console_access.h"

#include <atomic>

namespace httplib {
class Server;
}

namespace timemu::command {

struct ConsoleSetup {
    CommandLine service; // --service and --namespace, as the subcommands take them
    std::string nameSpace;
    std::string shownService; // the URL without its password
    const ConsoleAccess *access = nullptr;
    const std::atomic<bool> *stopping = nullptr; // ends the event streams
};

void addConsoleRoutes(httplib::Server &server, const ConsoleSetup &setup);

} // namespace timemu::command
