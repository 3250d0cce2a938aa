// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "events/event_line.h"

#include <outside_text.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <ctime>

namespace timemu {

namespace {

// Looked up on first use and kept for the life of the process. The language makes the
// initialisation of a local static thread-safe, so several threads may build their first event at
// once. A failed lookup is kept too, as an empty name.
const std::string &hostName()
{
    static const std::string name = [] {
        // Zero-filled and passed one byte short, so a name that is cut off still ends in a NUL.
        char buffer[HOST_NAME_MAX + 1] = {};
        if (gethostname(buffer, sizeof buffer - 1) != 0)
            return std::string();
        return std::string(buffer);
    }();
    return name;
}

} // namespace

std::string jsonString(const std::string &bytes)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        uint32_t code = 0;
        // Only a valid sequence of two or more bytes is handled here. ASCII and bytes that form no
        // valid sequence fall through to the single-byte cases below.
        if (const std::size_t length = quorvel::text::utf8Sequence(bytes, i, &code); length > 1) {
            // C1 controls too, so that a line is safe on a terminal.
            if (quorvel::text::isControl(code)) {
                out += "\\u00";
                out += hex[code >> 4];
                out += hex[code & 0xf];
            } else {
                out.append(bytes, i, length);
            }
            i += length;
            continue;
        }
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte < 0x20 || byte >= 0x7f) {
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        } else {
            out += static_cast<char>(byte);
        }
        ++i;
    }
    out += '"';
    return out;
}

std::string isoTime(std::chrono::system_clock::time_point t)
{
    using namespace std::chrono;
    const auto since = duration_cast<milliseconds>(t.time_since_epoch());
    const std::time_t seconds = duration_cast<std::chrono::seconds>(since).count();
    std::tm utc {};
    // gmtime_r fills the caller's own struct, where gmtime would share one between threads.
    gmtime_r(&seconds, &utc);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
        utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
        static_cast<int>(since.count() % 1000));
    return buffer;
}

// The object stays open in m_text. json() closes a copy, so fields can still be added after it was
// called.
EventLine::EventLine(const char *kind)
{
    m_text = "{\"time\":" + jsonString(isoTime(std::chrono::system_clock::now()));
    // A bare const char * would convert equally well to both text() overloads and make the call
    // ambiguous.
    text("event", std::string(kind));
    number("process", static_cast<int64_t>(getpid()));
    text("host", hostName());
}

// The comma needs no first-field check, because the constructor has already written "time".
void EventLine::key(const char *name)
{
    m_text += ',';
    m_text += jsonString(name);
    m_text += ':';
}

EventLine &EventLine::text(const char *name, const std::string &value)
{
    key(name);
    m_text += jsonString(value);
    return *this;
}

EventLine &EventLine::text(const char *name, const std::optional<std::string> &value)
{
    if (value)
        return text(name, *value);
    key(name);
    m_text += "null";
    return *this;
}

EventLine &EventLine::number(const char *name, int64_t value)
{
    key(name);
    m_text += std::to_string(value);
    return *this;
}

EventLine &EventLine::time(const char *name, std::chrono::system_clock::time_point value)
{
    return text(name, isoTime(value));
}

} // namespace timemu
