// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The subcommands of quorvel-emulator and their help.
#pragma once

#include "command/command_line.h"

namespace timemu::command {

struct Subcommand {
    const char *name;
    const char *synopsis; // after the command's name: "sign USER [--expires SECONDS]"
    const char *summary; // one line for the overview
    std::string details; // the rest of its help
    std::size_t minWords; // the subcommand's own words included
    std::size_t maxWords;
    std::vector<std::string> options; // that apply to it, besides the common ones
    int (*run)(const CommandLine &line);
};

const std::vector<Subcommand> &subcommands();
const Subcommand *findSubcommand(const std::string &name);
// Every option of every subcommand, and the common ones.
std::vector<KnownOption> knownOptions();

std::string overviewHelp();
std::string subcommandHelp(const Subcommand &subcommand);

// The subcommands themselves.
int runStatus(const CommandLine &line);
int runSend(const CommandLine &line);
int runGroupSend(const CommandLine &line);
int runKick(const CommandLine &line);
int runFault(const CommandLine &line);
int runLatency(const CommandLine &line);
int runDelay(const CommandLine &line);
int runReset(const CommandLine &line);
int runEvents(const CommandLine &line);
int runSign(const CommandLine &line);
int runConsole(const CommandLine &line);
int runExport(const CommandLine &line);
int runImport(const CommandLine &line);
int runPeers(const CommandLine &line);

} // namespace timemu::command
