// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// One structured event: a JSON object on one line, with the time, the kind
// of event, the process and its host first, then the fields that the event
// adds.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace timemu {

class EventLine
{
public:
    // kind: "request", "outcome", "delivery", "session" or "fault".
    explicit EventLine(const char *kind);

    // Bytes that are not UTF-8 are written as \u00XX, one per byte, so that
    // every line parses as JSON; control characters, C1 ones too, as \u00XX.
    EventLine &text(const char *key, const std::string &value);
    // null when absent.
    EventLine &text(const char *key, const std::optional<std::string> &value);
    EventLine &number(const char *key, int64_t value);
    EventLine &time(const char *key, std::chrono::system_clock::time_point value);

    // The object, closed, without a newline.
    std::string json() const { return m_text + '}'; }

private:
    void key(const char *name);

    std::string m_text;
};

// A JSON string literal of the bytes.
std::string jsonString(const std::string &bytes);
// "2026-01-02T03:04:05.678Z"
std::string isoTime(std::chrono::system_clock::time_point t);

} // namespace timemu
