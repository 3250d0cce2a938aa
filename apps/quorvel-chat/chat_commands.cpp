// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "chat_commands.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// Turns one input line into a Command by way of a table. parseCommand splits off the first word,
// looks it up in kCommands, and has fillArguments check and store the rest according to the
// Arguments shape of that entry. Usage errors and the help text come from the same table, so a new
// command with an existing shape needs only its CommandKind and one row. Nothing carries over from
// one line to the next.
enum class Arguments {
    None,
    Target, // one word
    TargetAndOptionalWord, // login ID [SIGNATURE]
    TargetAndRest, // one word, then the rest of the line
};

// The pointers refer to string literals, which last for the whole run, so QLatin1String can wrap
// them without a copy.
struct CommandEntry {
    const char *name;
    CommandKind kind;
    Arguments arguments;
    const char *synopsis;
    const char *summary;
};

// Names must be unique, since parseCommand stops at the first match. The order here is also the
// order of the help text.
constexpr CommandEntry kCommands[] = {
    {"login", CommandKind::Login, Arguments::TargetAndOptionalWord, "login ID [SIGNATURE]",
        "log in; any signature will do unless QUORVEL_EMULATOR_SECRET is set, then one from "
        "quorvel-emulator sign"},
    {"logout", CommandKind::Logout, Arguments::None, "logout", "log out"},
    {"send", CommandKind::Send, Arguments::TargetAndRest, "send PEER TEXT", "send a text to a peer"},
    {"gsend", CommandKind::GroupSend, Arguments::TargetAndRest, "gsend GROUP TEXT", "send a text to a group"},
    {"custom", CommandKind::Custom, Arguments::TargetAndRest, "custom PEER DATA",
        "send custom data to a peer"},
    {"gcustom", CommandKind::GroupCustom, Arguments::TargetAndRest, "gcustom GROUP DATA",
        "send custom data to a group"},
    {"file", CommandKind::File, Arguments::TargetAndRest, "file PEER PATH", "send a file to a peer"},
    {"gfile", CommandKind::GroupFile, Arguments::TargetAndRest, "gfile GROUP PATH", "send a file to a group"},
    {"create", CommandKind::Create, Arguments::Target, "create GROUP", "create a group"},
    {"join", CommandKind::Join, Arguments::Target, "join GROUP", "join a group"},
    {"quit", CommandKind::Quit, Arguments::Target, "quit GROUP", "leave a group"},
    {"members", CommandKind::Members, Arguments::Target, "members GROUP", "list a group's members"},
    {"kick", CommandKind::Kick, Arguments::None, "kick", "have the emulator force you offline"},
    {"help", CommandKind::Help, Arguments::None, "help", "list the commands"},
    {"exit", CommandKind::Exit, Arguments::None, "exit",
        "wait for the files and messages on their way, log out and quit, as the end of input does"},
};

// Splits off the first word; the rest keeps its inner spaces.
QString takeWord(QString *text)
{
    static const QRegularExpression space(QStringLiteral("\\s"));
    // The text must come in trimmed: a leading space would be found at index 0 and give an empty
    // word. "bob  hi  there" returns "bob" and leaves "hi  there".
    const int end = text->indexOf(space);
    const QString word = end < 0 ? *text : text->left(end);
    *text = end < 0 ? QString() : text->mid(end).trimmed();
    return word;
}

// On false the command may be partly filled, so parseCommand drops it and answers with the usage
// line.
bool fillArguments(Arguments arguments, QString rest, Command *command)
{
    switch (arguments) {
    case Arguments::None:
        return rest.isEmpty();
    case Arguments::Target:
        command->target = takeWord(&rest);
        return !command->target.isEmpty() && rest.isEmpty();
    case Arguments::TargetAndOptionalWord:
        command->target = takeWord(&rest);
        // Without a signature, rest is already empty and the argument becomes empty too, which is
        // accepted; a third word stays in rest and is refused.
        command->argument = takeWord(&rest);
        return !command->target.isEmpty() && rest.isEmpty();
    case Arguments::TargetAndRest:
        command->target = takeWord(&rest);
        command->argument = rest;
        return !command->target.isEmpty() && !command->argument.isEmpty();
    }
    return false;
}

} // namespace

ParsedLine parseCommand(const QString &line)
{
    QString rest = line.trimmed();
    if (rest.isEmpty())
        return {};
    const QString name = takeWord(&rest);
    for (const CommandEntry &entry : kCommands) {
        // Exact and case-sensitive: "Login" ends up as an unknown command.
        if (name != QLatin1String(entry.name))
            continue;
        Command command;
        command.kind = entry.kind;
        if (!fillArguments(entry.arguments, rest, &command))
            return {std::nullopt, QStringLiteral("usage: ") + QLatin1String(entry.synopsis)};
        return {command, QString()};
    }
    return {std::nullopt, QStringLiteral("unknown command \"%1\"; type help for the commands").arg(name)};
}

QString commandSummary()
{
    QStringList lines;
    // The negative width pads the synopsis on the right to 22 characters, so the summaries line up
    // as long as no synopsis is longer.
    for (const CommandEntry &entry : kCommands)
        lines.append(QStringLiteral("  %1  %2")
                         .arg(QLatin1String(entry.synopsis), -22)
                         .arg(QLatin1String(entry.summary)));
    return lines.join(QLatin1Char('\n'));
}
