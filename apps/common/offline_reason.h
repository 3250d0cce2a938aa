// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Why the emulator ended the session, as the user reads it: the demos hand
// it to QuorvelClient::setOfflineReason(), since the facade gives no reason.
#pragma once

#include <QString>

// "signed in elsewhere" and the like; empty when the emulator gives none.
QString emulatorOfflineReason();
