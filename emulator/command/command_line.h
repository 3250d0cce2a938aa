// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The command line of quorvel-emulator: options before and after the
// subcommand, its words, numbers, and the errors that end the command.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace timemu::command {

// Exit statuses.
constexpr int kExitFailed = 1; // the service said no, or could not be reached
constexpr int kExitUsage = 2; // the command line is wrong

// What kind of failure an error is, so that the console answers it with a
// fitting HTTP status.
enum class Cause {
    Failed, // anything else the service said
    Usage, // wrong words or numbers
    NotFound, // no such user, group or operation
    Conflict, // the state does not allow it
    Unreachable, // Redis could not be reached
};

// Ends the command with one line on standard error and the status.
class CommandError : public std::runtime_error
{
public:
    CommandError(int status, const std::string &message, Cause cause = Cause::Failed)
        : std::runtime_error(message)
        , m_status(status)
        , m_cause(cause)
    { }
    int status() const { return m_status; }
    Cause cause() const { return m_cause; }

private:
    int m_status;
    Cause m_cause;
};

inline CommandError usageError(const std::string &message)
{
    return CommandError(kExitUsage, message, Cause::Usage);
}

// An option that the command knows: "--json" takes no value, "--expires"
// takes one.
struct KnownOption {
    const char *name;
    bool takesValue;
};

struct CommandLine {
    std::vector<std::string> words; // the subcommand and its arguments
    std::map<std::string, std::string> options; // by name, "" for a flag
    bool help = false;

    bool has(const std::string &name) const { return options.count(name) != 0; }
    std::optional<std::string> value(const std::string &name) const;
};

// Options may stand anywhere; "--" ends them. Throws a usage error for an
// unknown option or a missing value.
CommandLine parseCommandLine(int argc, char **argv, const std::vector<KnownOption> &known);

// Whole numbers from min to max, in decimal; what names the number in the
// error ("SECONDS").
int64_t parseWhole(const std::string &text, const char *what, int64_t min, int64_t max);
double parseShare(const std::string &text, const char *what);

// The whole content of the file that a word names; a failure that says why
// it cannot be read.
std::string fileContent(const std::string &file);

} // namespace timemu::command
