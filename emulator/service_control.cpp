// The control interface of the service: its settings and forced offline.
#include "delivery.h"
#include "emulator_state.h"

namespace timemu {

bool setServiceDelay(std::chrono::milliseconds delay)
{
    // The settings take no lock themselves; state().mutex guards them in each of these functions.
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().serviceSettings.setDelay(delay);
}

bool setLatency(const std::string &operation, std::chrono::milliseconds extra)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().serviceSettings.setLatency(operation, extra);
}

bool setFault(const Fault &fault)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().serviceSettings.setFault(fault);
}

void clearFaults()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().serviceSettings.clearFaults();
}

void forceOffline()
{
    std::chrono::milliseconds delay;
    {
        // Held just long enough to read the delay, and released before the task is posted.
        std::lock_guard<std::mutex> lock(state().mutex);
        delay = state().serviceSettings.delay();
    }
    state().workers.post(
        kAnswerThread,
        [] {
            {
                // The session ends under the lock, and the lock is released before the notice goes
                // out, so the session is already over when deliverKickOfflineNow() runs.
                std::lock_guard<std::mutex> lock(state().mutex);
                state().endSession("kicked");
            }
            deliverKickOfflineNow();
        },
        delay);
}

} // namespace timemu
