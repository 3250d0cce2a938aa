#include "events/event_line.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <ctime>

namespace timemu {

namespace {

// The length of the UTF-8 sequence at text[i], 0 when none starts there.
std::size_t utf8Length(const std::string &text, std::size_t i)
{
    const auto byte = [&text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    uint32_t min = 0;
    uint32_t code = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        min = 0x80;
        code = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        min = 0x800;
        code = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        min = 0x10000;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3f);
    }
    const bool surrogate = code >= 0xd800 && code <= 0xdfff;
    return code < min || code > 0x10ffff || surrogate ? 0 : length;
}

const std::string &hostName()
{
    static const std::string name = [] {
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
        if (byte >= 0x80) {
            if (const std::size_t length = utf8Length(bytes, i)) {
                out.append(bytes, i, length);
                i += length;
                continue;
            }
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
    gmtime_r(&seconds, &utc);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
        utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
        static_cast<int>(since.count() % 1000));
    return buffer;
}

EventLine::EventLine(const char *kind)
{
    m_text = "{\"time\":" + jsonString(isoTime(std::chrono::system_clock::now()));
    text("event", std::string(kind));
    number("process", static_cast<int64_t>(getpid()));
    text("host", hostName());
}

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
