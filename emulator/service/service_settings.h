// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The service's settings: the delay of its answers, and latency and faults on
// purpose by operation. The starting values may come from environment
// variables, so that a host's own tests set them without code. On the shared
// service, `quorvel-emulator` adds settings for every process; for the same
// operation (or the delay), the process's own win.
#pragma once

#include "service/request_operations.h"
#include <tim_emulator.h>

#include <map>

namespace timemu {

// True for a delay or latency from 0 to kMaxDelay.
bool isValidDelay(std::chrono::milliseconds delay);

class ServiceSettings
{
public:
    // The defaults, changed by QUORVEL_EMULATOR_DELAY_MS,
    // QUORVEL_EMULATOR_LATENCY and QUORVEL_EMULATOR_FAULTS. Items that do not
    // parse are named on standard error and left out.
    static ServiceSettings fromEnvironment();

    bool setDelay(std::chrono::milliseconds delay);
    std::chrono::milliseconds delay() const;
    bool setLatency(const std::string &operation, std::chrono::milliseconds extra);
    // The delay before the service answers a request of the operation.
    std::chrono::milliseconds delayFor(const std::string &operation) const;

    bool setFault(const Fault &fault);
    // The process's own faults; those for every process stay.
    void clearFaults() { m_faults.clear(); }
    // The failure for the next request of the operation, when its fault's
    // share says that this one fails; counts the request either way.
    std::optional<Outcome> takeFault(const std::string &operation);

    // The settings for every process, as the fields of the shared service's
    // settings hash: "delay" (milliseconds), "latency:OPERATION" (milliseconds)
    // and "fault:OPERATION" (SHARE:CODE[:DESCRIPTION]). A fault whose field is
    // unchanged keeps counting; fields that do not parse are left out.
    void setShared(const std::map<std::string, std::string> &fields);

private:
    // Shares are counted in millionths, so that a share of 0.1 fails exactly
    // every tenth request.
    static constexpr uint32_t kWhole = 1000000;
    struct ActiveFault {
        Fault fault;
        uint32_t share = 0;
        uint32_t accumulated = 0;
    };

    static std::optional<ActiveFault> activeFault(const Fault &fault);

    std::optional<std::chrono::milliseconds> m_delay; // unset: the shared one, or the default
    std::map<std::string, std::chrono::milliseconds> m_latency;
    std::map<std::string, ActiveFault> m_faults;

    std::map<std::string, std::string> m_sharedFields;
    std::optional<std::chrono::milliseconds> m_sharedDelay;
    std::map<std::string, std::chrono::milliseconds> m_sharedLatency;
    std::map<std::string, ActiveFault> m_sharedFaults;
};

} // namespace timemu
