// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The control interface of fixtures: the service's state exported and imported.
#include "core/emulator_state.h"

namespace timemu {

std::optional<std::string> exportFixture()
{
    // A shared service reads Redis: asked without the lock.
    const std::optional<FixtureState> exported = state().currentService()->exportState();
    if (!exported)
        return std::nullopt;
    return fixtureJson(*exported);
}

FixtureImport importFixture(const std::string &fixture, bool replace)
{
    FixtureImport result;
    const std::optional<FixtureState> parsed = parseFixture(fixture, &result.error);
    if (!parsed)
        return result;
    const std::shared_ptr<Service> service = state().currentService();
    switch (service->importState(*parsed, replace)) {
    case Service::Import::NotEmpty:
        result.error = "the service holds more than its starting state; replace it to import";
        return result;
    case Service::Import::Failed:
        result.error = "the service is unreachable";
        return result;
    case Service::Import::Done:
        break;
    }
    if (const auto fixed = service->settingsForEveryProcess()) {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (state().service == service)
            state().serviceSettings.setShared(*fixed);
    }
    result.imported = true;
    return result;
}

} // namespace timemu
