// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "command/command_line.h"

#include "json/checked_json.h"

#include <cerrno>
#include <charconv>
#include <cstring>

namespace timemu::command {

namespace {

// Matches the full name only. The pointer refers into known and lasts as long as that vector is
// unchanged.
const KnownOption *find(const std::vector<KnownOption> &known, const std::string &name)
{
    for (const KnownOption &option : known) {
        if (name == option.name)
            return &option;
    }
    return nullptr;
}

std::string quoted(const std::string &text)
{
    return '"' + text + '"';
}

} // namespace

// An empty string means the option was given without text, while nullopt means it was not given.
std::optional<std::string> CommandLine::value(const std::string &name) const
{
    auto it = options.find(name);
    if (it == options.end())
        return std::nullopt;
    return it->second;
}

CommandLine parseCommandLine(int argc, char **argv, const std::vector<KnownOption> &known)
{
    CommandLine line;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // "-5" is a word, so that a negative number is named as a bad number.
        const bool negativeNumber = arg.size() >= 2 && arg[0] == '-' && arg[1] >= '0' && arg[1] <= '9';
        // An empty argument and a lone "-" are words too, and after "--" so is "--help".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-' || negativeNumber) {
            line.words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            line.help = true;
            continue;
        }
        // --name=value or --name value
        const std::size_t equals = arg.find('=');
        // Without "=", equals is npos and substr takes the whole argument. "--expires=60" has it
        // at index 9, giving "--expires" and, below, "60".
        const std::string name = arg.substr(0, equals);
        const KnownOption *option = find(known, name);
        if (!option)
            throw usageError("unknown option " + quoted(name) + " (see quorvel-emulator --help)");
        if (!option->takesValue) {
            if (equals != std::string::npos)
                throw usageError(name + " takes no value");
            line.options[name] = std::string();
        } else if (equals != std::string::npos) {
            // Only the first "=" splits, so the value may contain more of them. A repeated option
            // keeps its last value.
            line.options[name] = arg.substr(equals + 1);
        } else if (i + 1 < argc) {
            // The next argument is taken even if it starts with a dash, so "--expires -5" passes
            // on "-5" and the number's parser can reject it.
            line.options[name] = argv[++i];
        } else {
            throw usageError(name + " needs a value");
        }
    }
    return line;
}

int64_t parseWhole(const std::string &text, const char *what, int64_t min, int64_t max)
{
    int64_t value = 0;
    const char *end = text.data() + text.size();
    // from_chars accepts no leading blank or plus sign and reports overflow as an error. It stops
    // at the first foreign character, so "10s" fails because last is not end.
    const auto [last, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || last != end || value < min || value > max) {
        throw usageError(std::string(what) + " must be a whole number from " + std::to_string(min) + " to "
            + std::to_string(max) + ", not " + quoted(text));
    }
    return value;
}

double parseShare(const std::string &text, const char *what)
{
    double value = 0;
    const char *end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value);
    // Written as a negated range so that "nan", which from_chars parses, is refused: its
    // comparisons are false.
    if (text.empty() || error != std::errc() || last != end || !(value >= 0.0 && value <= 1.0))
        throw usageError(std::string(what) + " must be a number from 0 to 1, not " + quoted(text));
    return value;
}

std::string fileContent(const std::string &file)
{
    std::string content;
    if (!checked::readFile(file, &content))
        throw CommandError(kExitFailed, "cannot read " + file + ": " + std::strerror(errno));
    return content;
}

} // namespace timemu::command
