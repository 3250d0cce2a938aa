// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "logging.h"

namespace {
// Made when the library is loaded, not on first use as Q_LOGGING_CATEGORY
// would: it must outlive the facade, whose destruction at unload still logs
// the outcomes of the requests that are pending then.
const QLoggingCategory g_category("quorvel");
} // namespace

const QLoggingCategory &lcQuorvel()
{
    return g_category;
}
