// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The chat's commands, one a line: the first word names the command, the
// rest holds its arguments.
#pragma once

#include <QString>

#include <optional>

enum class CommandKind {
    Login,
    Logout,
    Send,
    GroupSend,
    Custom,
    GroupCustom,
    File,
    GroupFile,
    Create,
    Join,
    Quit,
    Members,
    Kick,
    Help,
    Exit,
};

struct Command {
    CommandKind kind = CommandKind::Help;
    QString target; // the peer, the group, or the identifier to log in with
    QString argument; // the text, data or path, or the signature
};

// A command, or else a one-line message saying how to write it; an empty
// line yields neither.
struct ParsedLine {
    std::optional<Command> command;
    QString error;
};

ParsedLine parseCommand(const QString &line);

// One line per command: its synopsis and what it does.
QString commandSummary();
