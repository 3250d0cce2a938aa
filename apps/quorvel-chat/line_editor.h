// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Commands from a terminal, edited with libedit: the usual keys and the
// history of the session's lines (Up, Down, Ctrl-R...). Lines that arrive
// while a command is being typed appear above the prompt, and the prompt
// and the typed text are drawn again below them. Ctrl-D ends the input; a
// half-typed line is run first, as a last line without its newline is in a
// pipe.
#pragma once

#include "console.h"

#include <QSocketNotifier>

#include <cstdio>

struct editline;
struct history;

class LineEditor : public Console
{
    Q_OBJECT

public:
    LineEditor(int outputFd, int errorFd);
    ~LineEditor() override;

    void stopInput() override;

protected:
    void write(int fd, const QByteArray &lines) override;

private:
    static char *prompt(struct editline *editLine);

    void readInput();
    // The columns from the prompt's start to the cursor.
    int cursorColumns() const;
    // Wipes the prompt and the typed text from the screen, leaving the
    // cursor where the prompt began.
    void eraseInputLine();

    FILE *m_terminal = nullptr; // libedit's output, on outputFd
    FILE *m_errors = nullptr; // libedit's errors, on errorFd
    struct editline *m_editLine = nullptr;
    struct history *m_history = nullptr;
    QSocketNotifier m_input;
    bool m_editing = false; // in raw mode, taking keys
    bool m_inputShown = false; // the prompt and the typed text are on the screen
    int m_cursorColumns = 0; // where the cursor is on the screen, as cursorColumns()
};
