// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "command/subcommands.h"

#include "service/request_operations.h"

#include <algorithm>
#include <string_view>

namespace timemu::command {

namespace {

const std::vector<KnownOption> kOptions {
    {"--service", true},
    {"--namespace", true},
    {"--password-file", true},
    {"--json", false},
    {"--follow", false},
    {"--expires", true},
    {"--listen", true},
    {"--token-file", true},
    {"--output", true},
    {"--replace", false},
};

constexpr std::size_t kHelpWidth = 88;

// "OPERATION is one of ...", its lines no wider than the help's.
std::string operationsHelp()
{
    std::string text, line = "OPERATION is one of";
    const std::string list = requestOperationList() + '.';
    for (std::size_t start = 0; start < list.size();) {
        const std::size_t end = std::min(list.find(' ', start), list.size());
        const std::string word = list.substr(start, end - start);
        if (line.size() + 1 + word.size() > kHelpWidth) {
            text += line + '\n';
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    return text + line + '\n';
}

} // namespace

const std::vector<Subcommand> &subcommands()
{
    static const std::vector<Subcommand> table {
        {"status", "status [--json]", "sessions, groups, waiting messages, stored files, settings",
            "Shows who is logged in (since when, in which process on which host), every group with\n"
            "its members in the order they joined, how many messages wait for each user (kept\n"
            "until a session of that user has handled them), the stored files with their sizes,\n"
            "and the settings for every process that fault, latency and delay made.\n"
            "--json prints one JSON object instead, for scripts:\n"
            "  {\"sessions\": [{\"user\", \"since\", \"process\", \"host\"}], \"groups\": [{\"group\", "
            "\"members\"}],\n"
            "   \"waiting\": [{\"user\", \"messages\"}], \"files\": [{\"file\", \"size\"}],\n"
            "   \"settings\": [{\"setting\", \"value\"}]}\n"
            "A user whose identifier is no UTF-8 also has \"userHex\", its bytes in hex.\n",
            1, 1, {"--json"}, &runStatus},
        {"send", "send FROM TO TEXT", "a text from FROM to TO, as if FROM had sent it",
            "Delivers TEXT to TO as a message from FROM (a one-to-one conversation whose peer is\n"
            "FROM), now or at TO's next log-in. To \"echo\" it comes back to FROM from \"echo\".\n",
            4, 4, {}, &runSend},
        {"gsend", "gsend FROM GROUP TEXT", "a text from FROM in GROUP, as if FROM had sent it",
            "Delivers TEXT in GROUP as a message from FROM to every other member, now or at their\n"
            "next log-in. FROM must be a member; fails when the group does not exist.\n",
            4, 4, {}, &runGroupSend},
        {"kick", "kick USER", "forces USER's session offline",
            "Ends USER's session as a log-in elsewhere would: its process gets the forced-offline\n"
            "notice, and its later requests fail with 70003 (not logged in). Fails when USER is not\n"
            "logged in.\n",
            2, 2, {}, &runKick},
        {"fault", "fault set OPERATION SHARE CODE [DESCRIPTION]\nfault clear",
            "fail a share of an operation's requests, in every process",
            "fault set: a SHARE (0 to 1) of the requests of OPERATION fail with CODE and DESCRIPTION\n"
            "(none: a null description), in every process on the service, counted in each process\n"
            "from when it takes the fault: with 0.25 the 4th, 8th, 12th... request fails. A SHARE of\n"
            "0 removes the fault. fault clear removes every fault that this command set.\n"
                + operationsHelp()
                + "Processes take it within a second, without a restart. A fault that a process set for\n"
                  "itself (setFault or QUORVEL_EMULATOR_FAULTS) on the same operation wins over this one.\n",
            2, 6, {}, &runFault},
        {"latency", "latency OPERATION MS", "extra delay for an operation's answers, in every process",
            "Every process on the service answers requests of OPERATION MS milliseconds later than\n"
            "its service delay; 0 removes it. Processes take it within a second. A latency that a\n"
            "process set for itself (setLatency or QUORVEL_EMULATOR_LATENCY) on the same operation\n"
            "wins over this one.\n"
                + operationsHelp(),
            3, 3, {}, &runLatency},
        {"delay", "delay MS", "the service delay of every process",
            "Every process on the service answers and delivers MS milliseconds after a request\n"
            "(default 2). Processes take it within a second. A process that set its own delay\n"
            "(setServiceDelay or QUORVEL_EMULATOR_DELAY_MS) keeps it.\n",
            2, 2, {}, &runDelay},
        {"reset", "reset", "the namespace back to its starting state",
            "Ends every session (its process gets the forced-offline notice, reason \"reset\", and\n"
            "restores nothing), then empties the namespace: groups, waiting messages, files, the\n"
            "settings of fault, latency and delay, and the events; then only the group \"lobby\"\n"
            "with \"echo\" is left. Other namespaces, even those whose names start alike, stay.\n",
            1, 1, {}, &runReset},
        {"events", "events [--follow]", "the event stream, one JSON object a line",
            "Prints the events that every process on the service appended to its stream (its\n"
            "latest 2000 lines), oldest first, one JSON object a line, as the file of\n"
            "QUORVEL_EMULATOR_EVENTS holds them. --follow then waits for more and prints them as\n"
            "they come, until interrupted.\n",
            1, 1, {"--follow"}, &runEvents},
        {"sign", "sign USER [--expires SECONDS]", "print a log-in signature for USER",
            "Prints a signature with which USER logs in while QUORVEL_EMULATOR_SECRET holds the same\n"
            "secret as in the service's processes. It is valid for SECONDS (default 86400, one day;\n"
            "0 makes one that has expired already), and a session that logs in with it is forced\n"
            "offline when it expires. Needs QUORVEL_EMULATOR_SECRET, and nothing else: no service.\n",
            2, 2, {"--expires"}, &runSign},
        {"export", "export [--output FILE]", "the namespace's state as a fixture (JSON)",
            "Writes the namespace's state as a fixture, one JSON object: every group with its\n"
            "members, the messages that wait for each user with their elements, the stored files\n"
            "with their bytes, and the settings for every process. Sessions are not part of it.\n"
            "To standard output, or to FILE with --output. See the guide to fixtures and peers.\n",
            1, 1, {"--output"}, &runExport},
        {"import", "import FILE [--replace]", "load a fixture into the namespace",
            "Loads the fixture in FILE (as export writes it) into a namespace that holds only its\n"
            "starting state (\"lobby\" with \"echo\"); --replace first ends every session and empties\n"
            "the namespace, as reset does. A bad fixture is refused whole, with the path to its\n"
            "first bad field (\"groups[1].members[0]: not a string\"), and changes nothing.\n",
            2, 2, {"--replace"}, &runImport},
        {"peers", "peers FILE", "run the scripted peers of a rules file as sessions",
            "Logs in every peer that the rules in FILE name (but \"echo\", which the service\n"
            "answers for itself) as a session of its own on the service, joins and greets their\n"
            "groups, and answers what reaches them as the rules say: a text that matches a pattern\n"
            "with a template after a delay, files sent back. A send's outcome comes from the\n"
            "sender's own process, so \"fail\" rules take their messages unanswered here. The rules\n"
            "are checked first; a bad one is named by its path. Runs until SIGINT or SIGTERM, then\n"
            "logs the peers out.\n",
            2, 2, {}, &runPeers},
        {"console", "console [--listen HOST:PORT] [--token-file FILE]",
            "a page and a JSON API for the service",
            "Serves a page that shows the sessions, waiting messages, groups, stored files, the\n"
            "settings for every process and a live timeline of events, with forms to send, kick\n"
            "and set faults; and a JSON API with the same actions as these subcommands (see the\n"
            "emulator's README). Listens on 127.0.0.1:8470 unless --listen says otherwise (port 0:\n"
            "a free one); its first line names the address. Listening on an address other than\n"
            "loopback needs --token-file: every API request must then send the file's first line\n"
            "in the header X-Quorvel-Token, and the page asks for it. Runs until interrupted.\n",
            1, 1, {"--listen", "--token-file"}, &runConsole},
    };
    return table;
}

// The match is exact, with case and without abbreviations. An unknown name gives null, which the
// caller must test for.
const Subcommand *findSubcommand(const std::string &name)
{
    for (const Subcommand &subcommand : subcommands()) {
        if (name == subcommand.name)
            return &subcommand;
    }
    return nullptr;
}

// Returns a copy, so a caller may change its list without touching the shared one.
std::vector<KnownOption> knownOptions()
{
    return kOptions;
}

std::string overviewHelp()
{
    std::string text = "Usage: quorvel-emulator [--service URL] [--namespace NAME] SUBCOMMAND [ARGUMENTS]\n"
                       "\n"
                       "Sees and steers the libtim emulator from outside its processes.\n"
                       "\n"
                       "Subcommands:\n";
    // The summaries line up after the longest synopsis.
    std::size_t width = 0;
    for (const Subcommand &subcommand : subcommands()) {
        const std::string_view synopsis = subcommand.synopsis;
        width = std::max(width, std::min(synopsis.size(), synopsis.find('\n')));
    }
    for (const Subcommand &subcommand : subcommands()) {
        // A synopsis of several lines gives a row each, the summary on the first.
        const std::string synopses = subcommand.synopsis;
        std::size_t start = 0;
        for (bool first = true; start <= synopses.size(); first = false) {
            const std::size_t end = std::min(synopses.find('\n', start), synopses.size());
            std::string synopsis = synopses.substr(start, end - start);
            if (first) {
                synopsis.resize(width, ' ');
                synopsis += "  " + std::string(subcommand.summary);
            }
            text += "  " + synopsis + '\n';
            start = end + 1;
        }
    }
    text += "\n"
            "Options:\n"
            "  --service URL     the shared service: redis://[USER@]HOST[:PORT][/DB] or\n"
            "                    unix://[USER@]/PATH (default: QUORVEL_EMULATOR_SERVICE)\n"
            "  --password-file FILE\n"
            "                    the password for it: the file's first line (default:\n"
            "                    QUORVEL_EMULATOR_PASSWORD). A password in the URL on a command\n"
            "                    line works too, but ps shows it to every user of the machine.\n"
            "  --namespace NAME  its namespace (default: QUORVEL_EMULATOR_NAMESPACE, or quorvel)\n"
            "  -h, --help        this help; after a subcommand, that subcommand's help\n"
            "  --                the words after it are no options, even when they start with '-'\n"
            "\n"
            "Errors are one line on standard error. Exit status: 0 done, 1 failed,\n"
            "2 a wrong command line.\n"
            "\n"
            "quorvel-emulator help SUBCOMMAND shows what a subcommand does.\n";
    return text;
}

std::string subcommandHelp(const Subcommand &subcommand)
{
    std::string usage = std::string("Usage: quorvel-emulator ") + subcommand.synopsis;
    // The 7 spaces are as wide as "Usage: ", so the command names stand below each other. The
    // search goes on behind the newline just handled, and the inserted text holds none, so each
    // line gets its prefix once. For fault, the second line becomes "       quorvel-emulator fault
    // clear".
    for (std::size_t at = usage.find('\n'); at != std::string::npos; at = usage.find('\n', at + 1))
        usage.insert(at + 1, "       quorvel-emulator ");
    // The details end with a newline of their own, so none is added after them.
    return usage + "\n\n" + subcommand.details;
}

} // namespace timemu::command
