// Formatting of one journal line: the operation's name, then its arguments.
#pragma once

#include <cstdint>
#include <string>

namespace timemu {

class JournalLine
{
public:
    explicit JournalLine(const char *operation)
        : m_text(operation)
    { }

    JournalLine &number(int64_t value);
    // A NUL-terminated byte string, or null.
    JournalLine &bytes(const char *text);
    // A byte string passed with a length: exactly that many bytes.
    JournalLine &bytes(const char *data, uint32_t length);
    // A handle by its serial; 0 stands for a handle the emulator does not know.
    JournalLine &handle(const void *pointer, uint64_t serial);
    JournalLine &record(const void *pointer, const char *type);
    // An output buffer, shown as "out" (or null).
    JournalLine &outBuffer(const void *buffer);
    JournalLine &raw(const std::string &text);

    const std::string &text() const { return m_text; }

private:
    std::string m_text;
};

// C-escapes bytes between double quotes: \" \\ and \xHH outside printable ASCII.
std::string quoteBytes(const char *data, std::size_t length);
// A NUL-terminated byte string quoted, or null.
std::string quoteText(const char *text);

} // namespace timemu
