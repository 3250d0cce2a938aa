// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "bench_support.h"

#include "redis_server.h"
#include <quorvel/quorvel.h>

#include <memory>

namespace bench {

void prepareEmulator()
{
    timemu::reset();
    timemu::setRequestMode(timemu::RequestMode::Manual);
    timemu::setJournalEnabled(false);
    Quorvel::getInstance()->initIM();
}

RedisServer *redis()
{
    static std::unique_ptr<RedisServer> server = [] {
        auto started = std::make_unique<RedisServer>();
        QString error;
        return started->start(&error) ? std::move(started) : nullptr;
    }();
    return server.get();
}

} // namespace bench
