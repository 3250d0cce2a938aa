// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "login_completion.h"

#include "logging.h"

#include <QThread>

namespace quorvel {

void loginError(int32_t code, const char *description, void *)
{
    qCDebug(lcQuorvel) << "LoginCallBack::::" << QThread::currentThreadId();
    genericError<kKindLogin>(code, description, nullptr);
}

} // namespace quorvel
