// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "core/service_choice.h"

#include "service/embedded_service.h"
#include "shared/shared_service.h"

#include <cstdio>
#include <cstdlib>

namespace timemu {

std::shared_ptr<Service> makeService(
    const std::string &url, const std::string &nameSpace, Service::Listener &listener, std::string *error)
{
    if (url.empty())
        return std::make_shared<EmbeddedService>();
    if (nameSpace.empty()) {
        *error = "empty namespace";
        return nullptr;
    }
    std::optional<RedisEndpoint> endpoint = parseRedisUrl(url, error, passwordFromEnvironment());
    if (!endpoint)
        return nullptr;
    return std::make_shared<SharedService>(*endpoint, nameSpace, listener);
}

std::string nameSpaceFromEnvironment()
{
    const char *nameSpace = std::getenv("QUORVEL_EMULATOR_NAMESPACE");
    return nameSpace && *nameSpace ? nameSpace : kDefaultNameSpace;
}

std::shared_ptr<Service> serviceFromEnvironment(Service::Listener &listener)
{
    const char *url = std::getenv("QUORVEL_EMULATOR_SERVICE");
    std::string error;
    std::shared_ptr<Service> service = makeService(url ? url : "", nameSpaceFromEnvironment(), listener, &error);
    if (service)
        return service;
    // The URL itself is not repeated: it may hold a password.
    std::fprintf(stderr, "libtim emulator: ignoring QUORVEL_EMULATOR_SERVICE: %s\n", error.c_str());
    return std::make_shared<EmbeddedService>();
}

} // namespace timemu
