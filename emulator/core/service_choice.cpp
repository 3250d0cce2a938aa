// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "core/service_choice.h"

#include "service/embedded_service.h"
#include "service/emulator_variables.h"
#include "service/warning.h"
#include "shared/shared_service.h"

#include <cstdio>
#include <cstdlib>

namespace timemu {

// Chooses the service from a URL and a namespace, given directly or read from the emulator's
// settings. An empty URL selects the embedded service before the namespace is looked at; otherwise
// an empty namespace is reported before the URL is parsed. makeService signals failure with null
// and an error text, which serviceFromEnvironment turns into a warning and an embedded service, so
// its callers always get one.
std::shared_ptr<Service> makeService(
    const std::string &url, const std::string &nameSpace, Service::Listener &listener, std::string *error)
{
    if (url.empty())
        return std::make_shared<EmbeddedService>();
    if (nameSpace.empty()) {
        *error = "empty namespace";
        return nullptr;
    }
    std::optional<RedisEndpoint> endpoint
        = parseRedisUrl(url, error, emulatorSetting(EmulatorVariable::Password));
    if (endpoint)
        endpoint->acceptsEviction = evictionAllowed();
    if (!endpoint)
        return nullptr;
    return std::make_shared<SharedService>(*endpoint, nameSpace, listener);
}

std::string nameSpaceFromEnvironment()
{
    // The default replaces only an absent setting; an empty string would pass through to
    // makeService.
    return emulatorSetting(EmulatorVariable::NameSpace).value_or(kDefaultNameSpace);
}

std::shared_ptr<Service> serviceFromEnvironment(Service::Listener &listener)
{
    std::string error;
    // An unset service becomes an empty URL, which selects the embedded service without a warning.
    std::shared_ptr<Service> service = makeService(emulatorSetting(EmulatorVariable::Service).value_or(""),
        nameSpaceFromEnvironment(), listener, &error);
    if (service)
        return service;
    // The URL itself is not repeated: it may hold a password.
    warn("ignoring QUORVEL_EMULATOR_SERVICE: " + error);
    return std::make_shared<EmbeddedService>();
}

} // namespace timemu
