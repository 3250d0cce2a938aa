// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// What the subcommands do on the shared service, apart from their words: the
// terminal command and the console call the same functions, so that both
// follow one rule and give one text for each error (a CommandError). Each
// takes the --service and --namespace options from line, and checks its
// arguments before it reaches for the service.
#pragma once

#include "command/command_line.h"
#include "command/service_client.h"

#include <chrono>

namespace timemu::command {

// status --json: one JSON object, without a newline.
std::string statusJson(const CommandLine &line);
// status: the same for people.
std::string statusText(const CommandLine &line);

void sendText(
    const CommandLine &line, const std::string &from, const std::string &to, const std::string &text);
void sendGroupText(
    const CommandLine &line, const std::string &from, const std::string &group, const std::string &text);
void kickUser(const CommandLine &line, const std::string &user);

// Numbers come as the words that the command line has for them.
void setFault(const CommandLine &line, const std::string &operation, const std::string &share,
    const std::string &code, const std::optional<std::string> &description);
void removeFault(const CommandLine &line, const std::string &operation);
void clearFaults(const CommandLine &line);
void setLatency(const CommandLine &line, const std::string &operation, const std::string &ms);
void setDelay(const CommandLine &line, const std::string &ms);
// Back to each process's default delay.
void removeDelay(const CommandLine &line);
void resetService(const CommandLine &line);

// The namespace's state as a fixture's JSON text.
std::string exportedFixture(const CommandLine &line);
// Loads a fixture's JSON text into a namespace that holds its starting state
// only, or, with replace, ends every session and empties it first. A bad
// fixture is a usage error naming the path to its first bad field, and
// changes nothing; a namespace that holds more, without replace, a conflict.
void importFixture(const CommandLine &line, const std::string &fixture, bool replace);

// A signature for user, valid for expires seconds (a day when none).
std::string signature(const std::string &user, const std::optional<std::string> &expires);

// Entries of the event stream: each holds one or more lines, each ending in
// a newline.
struct EventEntry {
    std::string id;
    std::string lines;
};
// Up to a page of the entries after the id ("0-0": from the first).
std::vector<EventEntry> eventsAfter(ServiceClient &client, const std::string &after);
// The id of the stream's latest entry ("0-0" while it is empty), after which
// only what comes from now on follows.
std::string latestEventId(ServiceClient &client);
// The entries that come after the id within block; none when nothing came.
std::vector<EventEntry> waitForEvents(
    ServiceClient &client, const std::string &after, std::chrono::milliseconds block);

} // namespace timemu::command
