// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "bench_support.h"

#include <quorvel/quorvel.h>

namespace bench {

void prepareEmulator()
{
    timemu::reset();
    timemu::setRequestMode(timemu::RequestMode::Manual);
    timemu::setJournalEnabled(false);
    Quorvel::getInstance()->initIM();
}

} // namespace bench
