// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Which service answers: the embedded one, or the shared one on the Redis
// that a URL names.
#pragma once

#include "service/service.h"

#include <memory>
#include <string>

namespace timemu {

constexpr char kDefaultNameSpace[] = "quorvel";

// The shared service for a redis:// or unix:// URL, the embedded one for an
// empty URL; null, with *error saying why, for a URL that does not parse.
std::shared_ptr<Service> makeService(
    const std::string &url, const std::string &nameSpace, Service::Listener &listener, std::string *error);

// QUORVEL_EMULATOR_NAMESPACE, or the default.
std::string nameSpaceFromEnvironment();

// The service that QUORVEL_EMULATOR_SERVICE and QUORVEL_EMULATOR_NAMESPACE
// name; a URL that does not parse is named on standard error and left out.
std::shared_ptr<Service> serviceFromEnvironment(Service::Listener &listener);

} // namespace timemu
