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

// Ends the command with one line on standard error and the status.
class CommandError : public std::runtime_error
{
public:
    CommandError(int status, const std::string &message)
        : std::runtime_error(message)
        , m_status(status)
    { }
    int status() const { return m_status; }

private:
    int m_status;
};

inline CommandError usageError(const std::string &message)
{
    return CommandError(kExitUsage, message);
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

} // namespace timemu::command
