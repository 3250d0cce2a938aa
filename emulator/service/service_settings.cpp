// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "service/service_settings.h"
#include "service/settings_fields.h"

#include "service/emulator_variables.h"
#include "service/setting_values.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace timemu {

namespace {

// The longest delay is written out, so that an item refused for its size
// says why. Functions, not constants: the settings are read while libtim's
// statics are being made.
std::string millisecondsExpected()
{
    // kMaxDelay is read here so that the text and the check in isValidDelay keep the same limit.
    return "milliseconds from 0 to " + std::to_string(kMaxDelay.count());
}

// Calls apply for each ';'-separated item of the variable, and names the
// items that it rejects.
template <typename Apply>
void forEachItem(EmulatorVariable variable, const std::string &expected, Apply apply)
{
    // An unset variable means no items and no warning, so the settings stay as they were.
    const std::optional<std::string> value = emulatorSetting(variable);
    if (!value)
        return;
    // npos sets no limit on the number of items. "a;;b" gives "a", an empty part and "b"; the
    // empty one is skipped without a warning, so a trailing ';' does no harm.
    for (const std::string &item : splitFields(*value, ';', std::string::npos)) {
        if (!item.empty() && !apply(item))
            warnIgnored(variable, item, expected);
    }
}

} // namespace

// Items go through the same setters as later changes, so operation names and ranges are checked
// there. When two items name the same operation, the later one replaces the earlier.
ServiceSettings ServiceSettings::fromEnvironment()
{
    ServiceSettings settings;
    if (const std::optional<std::string> delay = emulatorSetting(EmulatorVariable::DelayMs)) {
        // Parsed into a local first: a refused text leaves m_delay unset, so delay() can still
        // fall back to the shared delay or the default.
        std::chrono::milliseconds value {};
        if (parseMilliseconds(*delay, &value))
            settings.m_delay = value;
        else
            warnIgnored(EmulatorVariable::DelayMs, *delay, millisecondsExpected());
    }
    forEachItem(EmulatorVariable::Latency, "OPERATION:" + millisecondsExpected(),
        [&settings](const std::string &item) {
            // With at most two parts, "SendMsg:250:1" leaves "250:1" as the second, which is
            // refused as a number.
            const std::vector<std::string> parts = splitFields(item, ':', 2);
            std::chrono::milliseconds extra {};
            return parts.size() == 2 && parseMilliseconds(parts[1], &extra)
                && settings.setLatency(parts[0], extra);
        });
    forEachItem(
        EmulatorVariable::Faults, "OPERATION:SHARE:CODE[:DESCRIPTION]", [&settings](const std::string &item) {
            // Cuts off the operation alone and leaves the rest to parseFault: "SendMsg:0.1:7:a:b"
            // gives "SendMsg" and "0.1:7:a:b".
            const std::vector<std::string> parts = splitFields(item, ':', 2);
            Fault fault;
            if (parts.size() < 2 || !parseFault(parts[1], &fault))
                return false;
            fault.operation = parts[0];
            return settings.setFault(fault);
        });
    return settings;
}

bool isValidDelay(std::chrono::milliseconds delay)
{
    return delay.count() >= 0 && delay <= kMaxDelay;
}

bool ServiceSettings::setDelay(std::chrono::milliseconds delay)
{
    if (!isValidDelay(delay))
        return false;
    m_delay = delay;
    return true;
}

bool ServiceSettings::setLatency(const std::string &operation, std::chrono::milliseconds extra)
{
    // Both checks come before the map is touched, so a refused call changes nothing.
    if (!isRequestOperation(operation) || !isValidDelay(extra))
        return false;
    // Zero removes the process's own entry, after which delayFor() looks at the shared latency
    // again.
    if (extra.count() == 0)
        m_latency.erase(operation);
    else
        m_latency[operation] = extra;
    return true;
}

std::chrono::milliseconds ServiceSettings::delay() const
{
    // The process's own delay wins, then the shared one, then the default. An own delay of 0
    // counts as set and wins too.
    return m_delay.value_or(m_sharedDelay.value_or(kDefaultServiceDelay));
}

std::chrono::milliseconds ServiceSettings::delayFor(const std::string &operation) const
{
    // An own latency replaces the shared one and is not added to it: with a delay of 50, an own
    // latency of 200 and a shared one of 300, the result is 250.
    if (auto own = m_latency.find(operation); own != m_latency.end())
        return delay() + own->second;
    if (auto shared = m_sharedLatency.find(operation); shared != m_sharedLatency.end())
        return delay() + shared->second;
    return delay();
}

std::optional<ServiceSettings::ActiveFault> ServiceSettings::activeFault(const Fault &fault)
{
    // The range is tested in the positive and then negated so that a NaN share, which fails every
    // comparison, is refused as well.
    if (!isRequestOperation(fault.operation) || !(fault.share >= 0.0 && fault.share <= 1.0))
        return std::nullopt;
    // A share of 0.25 becomes 250000 of kWhole. Rounding, not truncating, keeps a product just
    // below a whole number from losing a millionth. Counting starts at 0.
    return ActiveFault {fault, static_cast<uint32_t>(std::lround(fault.share * kWhole)), 0};
}

// Setting a fault again for the same operation replaces it and restarts its count.
bool ServiceSettings::setFault(const Fault &fault)
{
    const std::optional<ActiveFault> active = activeFault(fault);
    if (!active)
        return false;
    if (active->share == 0 && fault.share > 0.0)
        return false; // too small to count: it would never fail a request
    // Here a zero share was given as exactly zero, which removes the operation's own fault.
    if (active->share == 0)
        m_faults.erase(fault.operation);
    else
        m_faults[fault.operation] = *active;
    return true;
}

void ServiceSettings::setShared(const std::map<std::string, std::string> &fields)
{
    // Unchanged fields leave the parsed settings and the fault counts alone.
    if (fields == m_sharedFields)
        return;
    m_sharedDelay.reset();
    m_sharedLatency.clear();
    // Built beside m_sharedFaults, which the loop still needs for the counts reached so far.
    // Faults whose fields are gone are dropped by the swap at the end.
    std::map<std::string, ActiveFault> faults;
    for (const auto &[field, value] : fields) {
        // "latency:SendMsg" splits into "latency" and "SendMsg". Without a separator, substr(0,
        // npos) takes the whole field as the kind and the operation stays empty, as "delay"
        // requires.
        const std::size_t colon = field.find(settings::kSeparator);
        const std::string kind = field.substr(0, colon);
        const std::string operation = colon == std::string::npos ? std::string() : field.substr(colon + 1);
        std::chrono::milliseconds ms {};
        Fault fault;
        if (kind == settings::kDelay && operation.empty() && parseMilliseconds(value, &ms)) {
            m_sharedDelay = ms;
        } else if (kind == settings::kLatency && isRequestOperation(operation)
            && parseMilliseconds(value, &ms)) {
            if (ms.count() > 0)
                m_sharedLatency[operation] = ms;
        } else if (kind == settings::kFault && parseFault(value, &fault)) {
            fault.operation = operation;
            // m_sharedFields still holds the previous fields here. The same text with a running
            // counter copies the old entry, accumulated part included; otherwise the fault is
            // checked anew and starts from 0.
            auto same = m_sharedFields.find(field);
            auto counting = m_sharedFaults.find(operation);
            if (same != m_sharedFields.end() && same->second == value && counting != m_sharedFaults.end())
                faults.insert(*counting);
            else if (std::optional<ActiveFault> active = activeFault(fault); active && active->share > 0)
                faults.emplace(operation, *active);
        }
    }
    m_sharedFaults = std::move(faults);
    // Replaced last, since the loop compares against the old fields.
    m_sharedFields = fields;
}

std::optional<Outcome> ServiceSettings::takeFault(const std::string &operation)
{
    // An own fault hides the shared one for the operation, whose count stands still meanwhile.
    auto it = m_faults.find(operation);
    if (it == m_faults.end()) {
        it = m_sharedFaults.find(operation);
        if (it == m_sharedFaults.end())
            return std::nullopt;
    }
    ActiveFault &active = it->second;
    // A share of 0.4 adds 400000 each time: 400000, 800000, then 1200000, so the third request
    // fails and 200000 remains; the fifth reaches 1000000 and fails too. The sum stays below twice
    // kWhole, well within uint32_t.
    active.accumulated += active.share;
    if (active.accumulated < kWhole)
        return std::nullopt;
    active.accumulated -= kWhole;
    return Outcome::failed(active.fault.code, active.fault.description);
}

} // namespace timemu
