// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "offline_reason.h"

#include <tim_emulator.h>

#include <QCoreApplication>

QString emulatorOfflineReason()
{
    // The emulator sets the reason before it raises the notice.
    const std::string reason = timemu::lastSessionEnd();
    if (reason == "replaced")
        return QCoreApplication::translate("OfflineReason", "signed in elsewhere");
    if (reason == "kicked")
        return QCoreApplication::translate("OfflineReason", "kicked by the emulator");
    if (reason == "expired")
        return QCoreApplication::translate("OfflineReason", "signature expired");
    if (reason == "reset")
        return QCoreApplication::translate("OfflineReason", "the service was reset");
    return QString();
}
