// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The shared service's state as a fixture, on the request connection.
#include "fixtures/shared_fixture.h"
#include "shared/shared_service.h"
#include "shared_store/shared_namespace.h"

namespace timemu {

std::optional<FixtureState> SharedService::exportState()
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    return readSharedFixture(m_commands, m_keys);
}

Service::Import SharedService::importState(const FixtureState &state, bool replace)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    if (replace) {
        if (!resetNameSpace(m_commands, m_keys))
            return Import::Failed;
    } else {
        const std::optional<FixtureState> now = readSharedFixture(m_commands, m_keys);
        if (!now)
            return Import::Failed;
        if (!(*now == startingState()))
            return Import::NotEmpty;
    }
    return writeSharedFixture(m_commands, m_keys, state) ? Import::Done : Import::Failed;
}

} // namespace timemu
