// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "account_observers.h"

#include "logging.h"
#include <quorvel/quorvel.h>

namespace quorvel {

void onConnected(void *)
{ }

void onKickOffline(void *)
{
    qCDebug(lcQuorvel) << "ForceOffline! callback";
    Q_EMIT Quorvel::getInstance()->sigKickOffline();
}

} // namespace quorvel
