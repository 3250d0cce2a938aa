// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The connection and forced-offline observer functions.
#pragma once

#include <tim.h>

namespace quorvel {

// A change of the connection is not passed on to the host; one empty
// function serves both fields of the record.
void onConnected(void *userData);
inline constexpr TIMConnectionFunction onDisconnected = &onConnected;

void onKickOffline(void *userData);

} // namespace quorvel
