// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The control interface of the service: its settings and forced offline.
#include "core/delivery.h"
#include "core/emulator_state.h"

#include <utility>

namespace timemu {

bool setServiceDelay(std::chrono::milliseconds delay)
{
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

bool setService(const std::string &url, const std::optional<std::string> &nameSpace)
{
    std::string error;
    std::shared_ptr<Service> next
        = makeService(url, nameSpace ? *nameSpace : nameSpaceFromEnvironment(), state(), &error);
    if (!next)
        return false;
    std::shared_ptr<Service> previous;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        previous = state().replaceService(std::move(next));
        // Settings for every process belong to the service that held them.
        state().serviceSettings.setShared({});
    }
    previous->endSession();
    return true;
}

void forceOffline()
{
    state().postAfterServiceDelay([] {
        // A shared service forces the session offline through Redis; the
        // notice then comes as from a log-in elsewhere.
        if (state().currentService()->forceOffline())
            return;
        state().endSession("kicked");
        deliverKickOfflineNow();
    });
}

std::string lastSessionEnd()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().lastSessionEnd;
}

std::size_t undeliveredMessages()
{
    // A shared service's count comes from Redis: asked without the lock.
    return state().queuedDeliveries.load() + state().currentService()->heldMessages();
}

} // namespace timemu
