// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "line_editor.h"

#include <histedit.h>

#include <QString>

#include <cwchar>
#include <poll.h>
#include <unistd.h>

namespace {

char kPrompt[] = "> ";
constexpr char kEndOfFile = '\x04';

constexpr int kHistorySize = 500;

// The columns libedit gives a character of the typed text.
int displayWidth(wchar_t c)
{
    if (c < 0x20 || c == 0x7f)
        return 2; // ^X
    const int width = ::wcwidth(c);
    if (width >= 0)
        return width;
    return c > 0xffff ? 8 : 7; // \U+XXXXX
}

bool terminalHungUp()
{
    pollfd input {STDIN_FILENO, POLLIN, 0};
    return ::poll(&input, 1, 0) > 0 && (input.revents & (POLLHUP | POLLERR | POLLNVAL));
}

} // namespace

LineEditor::LineEditor(int outputFd, int errorFd)
    : Console(outputFd, errorFd)
    , m_input(STDIN_FILENO, QSocketNotifier::Read)
{
    const int terminalFd = ::dup(outputFd);
    m_terminal = terminalFd >= 0 ? ::fdopen(terminalFd, "w") : nullptr;
    const int errorsFd = ::dup(errorFd);
    m_errors = errorsFd >= 0 ? ::fdopen(errorsFd, "w") : nullptr;
    m_editLine
        = ::el_init("quorvel-chat", stdin, m_terminal ? m_terminal : stdout, m_errors ? m_errors : stderr);
    m_history = ::history_init();
    HistEvent event;
    ::history(m_history, &event, H_SETSIZE, kHistorySize);
    ::history(m_history, &event, H_SETUNIQUE, 1);

    ::el_set(m_editLine, EL_EDITOR, "emacs");
    // Restores the terminal when a signal ends the chat, and follows its size.
    ::el_set(m_editLine, EL_SIGNAL, 1);
    ::el_set(m_editLine, EL_PROMPT, &LineEditor::prompt);
    ::el_set(m_editLine, EL_HIST, ::history, m_history);
    // Ctrl-D ends the input on a half-typed line too, not only on an empty one.
    ::el_set(m_editLine, EL_BIND, "^D", "ed-end-of-file", nullptr);
    // The user's own ~/.editrc, as every libedit program reads it.
    ::el_source(m_editLine, nullptr);

    // Key by key, so that the event loop runs between keys.
    ::el_set(m_editLine, EL_UNBUFFERED, 1);
    m_editing = true;
    m_inputShown = true;
    m_cursorColumns = cursorColumns();
    connect(&m_input, &QSocketNotifier::activated, this, &LineEditor::readInput);
}

LineEditor::~LineEditor()
{
    stopInput();
    ::el_end(m_editLine);
    ::history_end(m_history);
    if (m_terminal)
        std::fclose(m_terminal);
    if (m_errors)
        std::fclose(m_errors);
}

void LineEditor::stopInput()
{
    if (!m_editing)
        return;
    m_input.setEnabled(false);
    if (m_inputShown)
        eraseInputLine();
    m_inputShown = false;
    m_editing = false;
    // Back to the terminal's normal mode.
    ::el_set(m_editLine, EL_UNBUFFERED, 0);
}

void LineEditor::write(int fd, const QByteArray &lines)
{
    if (!m_inputShown)
        return Console::write(fd, lines);
    eraseInputLine();
    writeAll(fd, lines);
    ::el_set(m_editLine, EL_REFRESH);
}

char *LineEditor::prompt(EditLine *)
{
    return kPrompt;
}

void LineEditor::readInput()
{
    int count = 0;
    const char *line = ::el_gets(m_editLine, &count);
    // Between keys libedit gives the line so far, or no line at all (after
    // a key that only moves the cursor, or while the line is empty); the
    // terminal is gone when it has hung up.
    if (!line && terminalHungUp()) {
        m_inputShown = false;
        stopInput();
        Q_EMIT inputEnded();
        return;
    }
    // Ctrl-D comes as a last character; libedit has moved below the line.
    if (line && count > 0 && line[count - 1] == kEndOfFile) {
        const QString typed = QString::fromLocal8Bit(line, count - 1);
        m_inputShown = false;
        stopInput();
        if (!typed.trimmed().isEmpty())
            Q_EMIT lineRead(typed);
        Q_EMIT inputEnded();
        return;
    }
    if (!line || count == 0 || line[count - 1] != '\n') {
        m_cursorColumns = cursorColumns();
        return; // still typing
    }

    const QByteArray bytes(line, count - 1);
    if (!bytes.trimmed().isEmpty()) {
        HistEvent event;
        ::history(m_history, &event, H_ENTER, bytes.constData());
    }
    // libedit has moved to the next row: a fresh line, and the prompt again.
    ::el_set(m_editLine, EL_UNBUFFERED, 0);
    ::el_set(m_editLine, EL_UNBUFFERED, 1);
    m_cursorColumns = cursorColumns();
    Q_EMIT lineRead(QString::fromLocal8Bit(bytes));
}

int LineEditor::cursorColumns() const
{
    const LineInfoW *info = ::el_wline(m_editLine);
    int width = int(sizeof kPrompt) - 1;
    for (const wchar_t *c = info->buffer; c < info->cursor; ++c) {
        if (*c == L'\t')
            width += 8 - width % 8;
        else
            width += displayWidth(*c);
    }
    return width;
}

void LineEditor::eraseInputLine()
{
    int columns = 0;
    if (::el_get(m_editLine, EL_GETTC, "co", &columns, nullptr) != 0 || columns <= 0)
        columns = 80;
    // At a row's exact end libedit has already moved to the next row.
    const int row = m_cursorColumns / columns;
    QByteArray erase;
    if (row > 0)
        erase += "\033[" + QByteArray::number(row) + 'A';
    erase += "\r\033[J";
    if (m_terminal)
        std::fflush(m_terminal);
    writeAll(outputFd(), erase);
}
