// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// quorvel-emulator: sees and steers the libtim emulator from outside its
// processes.
#include "command/subcommands.h"
#include <outside_text.h>

#include <algorithm>
#include <cstdio>

using namespace timemu::command;

namespace {

// Parses the command line, finds the subcommand, checks its options and word count, and hands the
// line to its run function. Requests for help are answered on the way, before any subcommand runs.
// A CommandError thrown at any of these steps reaches main, which prints it to stderr and returns
// its status.
std::string quoted(const std::string &text)
{
    return '"' + text + '"';
}

// Without a newline, find gives npos and substr returns the whole text.
std::string firstLine(const std::string &text)
{
    return text.substr(0, text.find('\n'));
}

// The options of the command line that do not apply to the subcommand.
void checkOptions(const Subcommand &subcommand, const CommandLine &line)
{
    for (const auto &[name, value] : line.options) {
        // These three are accepted with each subcommand, whatever its own list of options says.
        if (name == "--service" || name == "--namespace" || name == "--password-file")
            continue;
        if (std::find(subcommand.options.begin(), subcommand.options.end(), name) == subcommand.options.end())
            throw usageError(name + " does not apply to " + subcommand.name);
    }
}

int run(int argc, char **argv)
{
    const CommandLine line = parseCommandLine(argc, argv, knownOptions());
    if (line.words.empty()) {
        if (!line.help)
            throw usageError("no subcommand (see quorvel-emulator --help)");
        std::fputs(overviewHelp().c_str(), stdout);
        return 0;
    }
    if (line.words[0] == "help") {
        if (line.words.size() == 1) {
            std::fputs(overviewHelp().c_str(), stdout);
            return 0;
        }
        const Subcommand *subcommand = findSubcommand(line.words[1]);
        if (!subcommand || line.words.size() > 2)
            throw usageError(
                "unknown subcommand " + quoted(line.words[1]) + " (see quorvel-emulator --help)");
        std::fputs(subcommandHelp(*subcommand).c_str(), stdout);
        return 0;
    }
    const Subcommand *subcommand = findSubcommand(line.words[0]);
    if (!subcommand)
        throw usageError("unknown subcommand " + quoted(line.words[0]) + " (see quorvel-emulator --help)");
    // Help comes before the checks below, so it is shown even with options or words that the
    // subcommand would refuse.
    if (line.help) {
        std::fputs(subcommandHelp(*subcommand).c_str(), stdout);
        return 0;
    }
    checkOptions(*subcommand, line);
    // The words include the subcommand's own name: "kick USER" counts 2.
    if (line.words.size() < subcommand->minWords || line.words.size() > subcommand->maxWords)
        throw usageError("usage: quorvel-emulator " + firstLine(subcommand->synopsis));
    return subcommand->run(line);
}

} // namespace

int main(int argc, char **argv)
{
    try {
        return run(argc, argv);
    } catch (const CommandError &error) {
        // Flushed first, so that what the subcommand printed before it failed comes out ahead of
        // the message when both streams go to one place.
        std::fflush(stdout);
        // Errors name identifiers and what the service answered: outside text.
        std::fprintf(stderr, "quorvel-emulator: %s\n", quorvel::text::visibleText(error.what()).c_str());
        return error.status();
    }
}
