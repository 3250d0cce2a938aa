// The service's settings: the delay of its answers, and latency and faults on
// purpose by operation. The starting values may come from environment
// variables, so that a host's own tests set them without code.
#pragma once

#include "tim_emulator.h"

#include <map>

namespace timemu {

// True for the operations that start a request ("TIMLogin", "SendMsg", ...).
bool isRequestOperation(const std::string &operation);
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
    std::chrono::milliseconds delay() const { return m_delay; }
    bool setLatency(const std::string &operation, std::chrono::milliseconds extra);
    // The delay before the service answers a request of the operation.
    std::chrono::milliseconds delayFor(const std::string &operation) const;

    bool setFault(const Fault &fault);
    void clearFaults() { m_faults.clear(); }
    // The failure for the next request of the operation, when its fault's
    // share says that this one fails; counts the request either way.
    std::optional<Outcome> takeFault(const std::string &operation);

private:
    // Shares are counted in millionths, so that a share of 0.1 fails exactly
    // every tenth request.
    static constexpr uint32_t kWhole = 1000000;
    struct ActiveFault {
        Fault fault;
        uint32_t share = 0;
        uint32_t accumulated = 0;
    };

    std::chrono::milliseconds m_delay = kDefaultServiceDelay;
    std::map<std::string, std::chrono::milliseconds> m_latency;
    std::map<std::string, ActiveFault> m_faults;
};

} // namespace timemu
