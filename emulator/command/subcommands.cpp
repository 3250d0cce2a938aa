#include "subcommands.h"

namespace timemu::command {

namespace {

// Options with a value; every other option is a flag.
const std::vector<OptionSpec> kOptions {
    {"--service", true},
    {"--namespace", true},
    {"--expires", true},
};

} // namespace

const std::vector<Subcommand> &subcommands()
{
    static const std::vector<Subcommand> table {
        {"sign", "sign USER [--expires SECONDS]", "print a log-in signature for USER",
            "Prints a signature with which USER logs in while QUORVEL_EMULATOR_SECRET holds the same\n"
            "secret as in the service's processes. It is valid for SECONDS (default 86400, one day;\n"
            "0 makes one that has expired already), and a session that logs in with it is forced\n"
            "offline when it expires. Needs QUORVEL_EMULATOR_SECRET, and nothing else: no service.\n",
            2, 2, {"--expires"}, &runSign},
    };
    return table;
}

const Subcommand *findSubcommand(const std::string &name)
{
    for (const Subcommand &subcommand : subcommands()) {
        if (name == subcommand.name)
            return &subcommand;
    }
    return nullptr;
}

std::vector<OptionSpec> knownOptions()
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
    for (const Subcommand &subcommand : subcommands()) {
        std::string synopsis = subcommand.synopsis;
        synopsis.resize(std::max<std::size_t>(synopsis.size(), 44), ' ');
        text += "  " + synopsis + "  " + subcommand.summary + '\n';
    }
    text += "\n"
            "Options:\n"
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
    return std::string("Usage: quorvel-emulator ") + subcommand.synopsis + "\n\n" + subcommand.details;
}

} // namespace timemu::command
