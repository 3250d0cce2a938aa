// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// quorvel-emulator export [--output FILE] and import FILE [--replace]: the
// namespace's state as a fixture, and back.
#include "command/service_actions.h"
#include "command/subcommands.h"
#include "fixtures/shared_fixture.h"
#include "shared_store/shared_namespace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace timemu::command {

// Turns a namespace's state into fixture JSON and back, through a ServiceClient made for each
// call. The two inner functions work on strings and throw on failure; runExport and runImport put
// files and standard output around them. An import writes only after the namespace was reset or
// found equal to its starting state.
std::string exportedFixture(const CommandLine &line)
{
    ServiceClient client(line);
    const std::optional<FixtureState> state = readSharedFixture(client.router(), client.keys());
    if (!state)
        throw client.unreachable();
    return fixtureJson(*state);
}

void importFixture(const CommandLine &line, const std::string &fixture, bool replace)
{
    std::string error;
    // Parsed before the client is made: a malformed fixture is refused while the namespace is
    // untouched, even with --replace.
    const std::optional<FixtureState> state = parseFixture(fixture, &error);
    if (!state)
        throw usageError(error);
    ServiceClient client(line);
    if (replace) {
        client.resetNameSpace();
    } else {
        const std::optional<FixtureState> now = readSharedFixture(client.router(), client.keys());
        if (!now)
            throw client.unreachable();
        if (!(*now == startingState()))
            throw CommandError(kExitFailed,
                "the namespace \"" + client.keys().nameSpace()
                    + "\" holds more than its starting state; --replace replaces it",
                Cause::Conflict);
    }
    if (!writeSharedFixture(client.router(), client.keys(), *state))
        throw client.unreachable();
}

int runExport(const CommandLine &line)
{
    const std::string fixture = exportedFixture(line);
    const std::optional<std::string> output = line.value("--output");
    if (!output) {
        std::fputs(fixture.c_str(), stdout);
        return 0;
    }
    std::ofstream out(*output, std::ios::binary | std::ios::trunc);
    out << fixture;
    // Closing writes out what the stream still buffers, so a failure at that point also reaches
    // the check below. A file that could not be opened fails the same check.
    out.close();
    if (!out)
        throw CommandError(kExitFailed, "cannot write " + *output + ": " + std::strerror(errno));
    return 0;
}

int runImport(const CommandLine &line)
{
    const std::string fixture = fileContent(line.words[1]);
    importFixture(line, fixture, line.has("--replace"));
    return 0;
}

} // namespace timemu::command
