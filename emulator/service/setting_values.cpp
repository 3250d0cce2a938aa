// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "service/setting_values.h"
#include "service/settings_fields.h"

#include "service/settings_fields.h"

#include <charconv>

namespace timemu {

namespace {

// from_chars, unlike strtod, ignores the locale that a Qt application sets.
template <typename T>
bool parseNumber(const std::string &text, T *value)
{
    const char *end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, *value);
    // Comparing last with end refuses trailing text such as "12ms", which from_chars alone would
    // accept as 12.
    return !text.empty() && error == std::errc() && last == end;
}

} // namespace

std::vector<std::string> splitFields(const std::string &text, char separator, std::size_t maxParts)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Stops one part short of maxParts so that the remainder stays whole: "a:b:c" with 2 gives "a"
    // and "b:c".
    while (parts.size() + 1 < maxParts) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string::npos)
            break;
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Added even when empty, so the result has at least one part.
    parts.push_back(text.substr(start));
    return parts;
}

bool parseMilliseconds(const std::string &text, std::chrono::milliseconds *value)
{
    long long count = 0;
    // The range is checked on the plain count, before *value is written; a refusal leaves it
    // untouched.
    if (!parseNumber(text, &count) || count < 0 || count > kMaxDelay.count())
        return false;
    *value = std::chrono::milliseconds(count);
    return true;
}

bool parseFault(const std::string &text, Fault *fault)
{
    const std::vector<std::string> parts
        = splitFields(text, settings::kSeparator, settings::kFaultParts.size());
    // The share may already be written when the code is refused, so the caller must drop the fault
    // on false.
    if (parts.size() < 2 || !parseNumber(parts[0], &fault->share) || !parseNumber(parts[1], &fault->code))
        return false;
    if (parts.size() == 3)
        fault->description = parts[2];
    return true;
}

} // namespace timemu
