/*
 * Reads the starting delay, latencies and faults from environment variables, then tells for each
 * operation how long to wait and whether the next request is to fail. Text is split and parsed by
 * the local helpers and goes through setLatency and setFault, which check the operation and range;
 * items that fail are named on standard error and skipped. delayFor only reads, while takeFault
 * advances a counter, so it is to be called once for each request. Nothing here locks, so callers
 * sharing an object must do so themselves.
 */
#include "service_settings.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace timemu {

namespace {

// Names are matched exactly, case included. The size is written by hand: with fewer names than
// that, the remaining pointers would be null and isRequestOperation would compare against them.
constexpr std::array<const char *, 8> kRequestOperations {"TIMLogin", "TIMLogout", "SendMsg",
    "TIMCreateGroupV2", "TIMApplyJoinGroup", "TIMQuitGroup", "TIMGetGroupMembers", "GetFileFromFileElem"};

std::vector<std::string> split(const std::string &text, char separator, std::size_t maxParts)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Leaves room for the last part, which keeps any further separators: "a:b:c" with 2 gives "a"
    // and "b:c".
    while (parts.size() + 1 < maxParts) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string::npos)
            break;
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

// from_chars, unlike strtod, ignores the locale that a Qt application sets.
template <typename T>
bool parseNumber(const std::string &text, T *value)
{
    const char *end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, *value);
    // The whole text must be used up, so "12ms" is refused, as are an empty text and a number out
    // of T's range.
    return !text.empty() && error == std::errc() && last == end;
}

bool parseMilliseconds(const std::string &text, std::chrono::milliseconds *value)
{
    long long count = 0;
    // Writes *value on success alone, which fromEnvironment relies on to keep the default delay.
    if (!parseNumber(text, &count) || count < 0 || count > kMaxDelay.count())
        return false;
    *value = std::chrono::milliseconds(count);
    return true;
}

// The longest delay is written out, so that an item refused for its size
// says why. Functions, not constants: the settings are read while libtim's
// statics are being made.
std::string millisecondsExpected()
{
    return "milliseconds from 0 to " + std::to_string(kMaxDelay.count());
}

void warn(const char *variable, const std::string &item, const std::string &expected)
{
    std::fprintf(stderr, "libtim emulator: ignoring \"%s\" in %s: expected %s\n", item.c_str(), variable,
        expected.c_str());
}

// Calls apply for each ';'-separated item of the variable, and names the
// items that it rejects.
template <typename Apply>
void forEachItem(const char *variable, const std::string &expected, Apply apply)
{
    // getenv gives null for an unset variable, which must not reach split's std::string parameter.
    const char *value = std::getenv(variable);
    if (!value)
        return;
    for (const std::string &item : split(value, ';', std::string::npos)) {
        // Empty items, as from "a;;b" or a trailing ';', are passed over without a warning.
        if (!item.empty() && !apply(item))
            warn(variable, item, expected);
    }
}

} // namespace

bool isRequestOperation(const std::string &operation)
{
    for (const char *known : kRequestOperations) {
        if (operation == known)
            return true;
    }
    return false;
}

ServiceSettings ServiceSettings::fromEnvironment()
{
    ServiceSettings settings;
    // A variable set to an empty text counts as unset and gives no warning.
    if (const char *delay = std::getenv("QUORVEL_EMULATOR_DELAY_MS"); delay && *delay) {
        if (!parseMilliseconds(delay, &settings.m_delay))
            warn("QUORVEL_EMULATOR_DELAY_MS", delay, millisecondsExpected());
    }
    forEachItem("QUORVEL_EMULATOR_LATENCY", "OPERATION:" + millisecondsExpected(),
        [&settings](const std::string &item) {
            // Exactly two parts are needed: "SendMsg:250" passes, while "SendMsg" alone is
            // refused.
            const std::vector<std::string> parts = split(item, ':', 2);
            std::chrono::milliseconds extra {};
            return parts.size() == 2 && parseMilliseconds(parts[1], &extra)
                && settings.setLatency(parts[0], extra);
        });
    forEachItem("QUORVEL_EMULATOR_FAULTS", "OPERATION:SHARE:CODE[:DESCRIPTION]",
        [&settings](const std::string &item) {
            // Four parts at most, so the description may hold colons: "SendMsg:0.1:7:a:b" gives
            // the description "a:b".
            const std::vector<std::string> parts = split(item, ':', 4);
            Fault fault;
            if (parts.size() < 3 || !parseNumber(parts[1], &fault.share)
                || !parseNumber(parts[2], &fault.code))
                return false;
            fault.operation = parts[0];
            if (parts.size() == 4)
                fault.description = parts[3];
            return settings.setFault(fault);
        });
    return settings;
}

bool isValidDelay(std::chrono::milliseconds delay)
{
    return delay.count() >= 0 && delay <= kMaxDelay;
}

// A refused delay leaves the previous one in force.
bool ServiceSettings::setDelay(std::chrono::milliseconds delay)
{
    if (!isValidDelay(delay))
        return false;
    m_delay = delay;
    return true;
}

bool ServiceSettings::setLatency(const std::string &operation, std::chrono::milliseconds extra)
{
    if (!isRequestOperation(operation) || !isValidDelay(extra))
        return false;
    // Zero drops the entry, so delayFor() gives the plain delay again.
    if (extra.count() == 0)
        m_latency.erase(operation);
    else
        m_latency[operation] = extra;
    return true;
}

std::chrono::milliseconds ServiceSettings::delayFor(const std::string &operation) const
{
    auto it = m_latency.find(operation);
    // The latency comes on top of the general delay: 50 and 200 give 250.
    return it == m_latency.end() ? m_delay : m_delay + it->second;
}

bool ServiceSettings::setFault(const Fault &fault)
{
    // The negated range also refuses NaN, for which both comparisons are false.
    if (!isRequestOperation(fault.operation) || !(fault.share >= 0.0 && fault.share <= 1.0))
        return false;
    // The share becomes a whole number of parts of kWhole, so repeated adding in takeFault gathers
    // no floating-point error.
    const auto share = static_cast<uint32_t>(std::lround(fault.share * kWhole));
    if (share == 0 && fault.share > 0.0)
        return false; // too small to count: it would never fail a request
    // An exact zero removes the fault; anything else replaces it and starts counting from 0.
    if (share == 0)
        m_faults.erase(fault.operation);
    else
        m_faults[fault.operation] = ActiveFault {fault, share, 0};
    return true;
}

std::optional<Outcome> ServiceSettings::takeFault(const std::string &operation)
{
    auto it = m_faults.find(operation);
    if (it == m_faults.end())
        return std::nullopt;
    ActiveFault &active = it->second;
    // With a share of a quarter of kWhole, three requests pass and the fourth fails. A share equal
    // to kWhole fails every request.
    active.accumulated += active.share;
    if (active.accumulated < kWhole)
        return std::nullopt;
    // Subtracts instead of setting to zero: the remainder carries over, so shares that do not
    // divide kWhole evenly still hold over many requests.
    active.accumulated -= kWhole;
    return Outcome::failed(active.fault.code, active.fault.description);
}

} // namespace timemu
