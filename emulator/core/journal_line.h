// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Formatting of one journal line: the operation's name, then its arguments.
#pragma once

#include <cstdint>
#include <string>

namespace timemu {

class HandleRegistry;

// Whether anything reads journal lines: the in-memory journal or the journal
// file. While nothing does, lines format nothing, so that an SDK call costs
// the emulator no more than its work.
void setJournalWanted(bool wanted);
bool journalWanted();

class JournalLine
{
public:
    explicit JournalLine(const char *operation)
        : m_wanted(journalWanted())
    {
        if (m_wanted)
            m_text = operation;
    }

    // False for a line made while nothing read the journal: it holds nothing.
    bool wanted() const { return m_wanted; }

    JournalLine &number(int64_t value);
    // A NUL-terminated byte string, or null.
    JournalLine &bytes(const char *text);
    // A byte string passed with a length: exactly that many bytes.
    JournalLine &bytes(const char *data, uint32_t length);
    // A NUL-terminated secret, a signature: only its length, as "[N bytes]" ("[1 byte]"), or null.
    JournalLine &hidden(const char *text);
    // A handle by its serial, "#?" for a pointer that the registry does not know.
    JournalLine &handle(const void *pointer, const HandleRegistry &handles);
    JournalLine &record(const void *pointer, const char *type);
    // An output buffer, shown as "out" (or null).
    JournalLine &outBuffer(const void *buffer);
    JournalLine &raw(const std::string &text);

    const std::string &text() const { return m_text; }

private:
    bool m_wanted;
    std::string m_text;
};

// C-escapes bytes between double quotes: \" \\ and \xHH outside printable ASCII.
std::string quoteBytes(const char *data, std::size_t length);
// A NUL-terminated byte string quoted, or null.
std::string quoteText(const char *text);

} // namespace timemu
