// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "core/journal_line.h"

#include "core/handles.h"

#include <atomic>
#include <cstring>

namespace timemu {

namespace {
// Builds journal text argument by argument: each appender adds a space and its value, then returns
// the line for chaining. A JournalLine reads this flag once, in its constructor, and the appenders
// test that copy, so a line is complete or empty even if the flag changes midway. Strings go
// through quoteBytes, which keeps control bytes and line breaks out of the text.
std::atomic<bool> g_journalWanted {true};
} // namespace

void setJournalWanted(bool wanted)
{
    // Relaxed order is enough because the flag publishes no other data.
    g_journalWanted.store(wanted, std::memory_order_relaxed);
}

bool journalWanted()
{
    return g_journalWanted.load(std::memory_order_relaxed);
}

std::string quoteBytes(const char *data, std::size_t length)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length + 2);
    out += '"';
    for (std::size_t i = 0; i < length; ++i) {
        // Where char is signed, a byte such as 0xe9 would be negative and the shift below would
        // index before the hex table.
        const auto byte = static_cast<unsigned char>(data[i]);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte >= 0x20 && byte < 0x7f) {
            out += static_cast<char>(byte);
        } else {
            // Always two digits: a line feed, 0x0a, gives the nibbles 0 and a, hence \x0a.
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        }
    }
    out += '"';
    return out;
}

std::string quoteText(const char *text)
{
    // Null stays unquoted, which tells it apart from the string "null" in quotes.
    return text ? quoteBytes(text, std::strlen(text)) : std::string("null");
}

JournalLine &JournalLine::number(int64_t value)
{
    if (!m_wanted)
        return *this;
    m_text += ' ';
    m_text += std::to_string(value);
    return *this;
}

JournalLine &JournalLine::bytes(const char *text)
{
    if (!m_wanted)
        return *this;
    m_text += ' ';
    m_text += quoteText(text);
    return *this;
}

JournalLine &JournalLine::bytes(const char *data, uint32_t length)
{
    if (!m_wanted)
        return *this;
    m_text += ' ';
    // Null data gives null whatever the length; a non-null pointer with length 0 gives an empty
    // pair of quotes.
    m_text += data ? quoteBytes(data, length) : std::string("null");
    return *this;
}

JournalLine &JournalLine::hidden(const char *text)
{
    if (!m_wanted)
        return *this;
    m_text += ' ';
    if (!text) {
        m_text += "null";
        return *this;
    }
    const std::size_t length = std::strlen(text);
    m_text += '[' + std::to_string(length) + (length == 1 ? " byte]" : " bytes]");
    return *this;
}

JournalLine &JournalLine::handle(const void *pointer, const HandleRegistry &handles)
{
    if (!m_wanted)
        return *this;
    const uint64_t serial = handles.serialOf(pointer);
    m_text += ' ';
    // Tested before the serial, as serialOf() normally finds no entry for null either and would
    // make it "#?".
    if (!pointer)
        m_text += "null";
    else if (serial == 0)
        m_text += "#?";
    else
        m_text += '#' + std::to_string(serial);
    return *this;
}

JournalLine &JournalLine::record(const void *pointer, const char *type)
{
    if (!m_wanted)
        return *this;
    m_text += ' ';
    if (pointer) {
        m_text += '@';
        m_text += type;
    } else {
        m_text += "null";
    }
    return *this;
}

JournalLine &JournalLine::outBuffer(const void *buffer)
{
    if (!m_wanted)
        return *this;
    m_text += buffer ? " out" : " null";
    return *this;
}

JournalLine &JournalLine::raw(const std::string &text)
{
    if (!m_wanted)
        return *this;
    // Appended without quoting or escaping, so the caller supplies text already fit for the line.
    m_text += ' ';
    m_text += text;
    return *this;
}

} // namespace timemu
