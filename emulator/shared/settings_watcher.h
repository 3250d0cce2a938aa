// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Reads, twice a second on a thread of its own, the settings that
// `quorvel-emulator` makes for every process on the shared service (the
// namespace's settings hash), and hands them on, so that they take effect
// within a second without a restart. It asks each master, as often and in
// one round trip, for its maxmemory-policy, so that one set to evict while
// the process runs is seen, and for its ROLE, so that the other threads'
// writes wait for a replica that links meanwhile (see ReplicaLinks).
#pragma once

#include "redis/redis_router.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace timemu {

using SharedSettingsFields = std::map<std::string, std::string>;

// The settings hash at key, read once through redis; none when Redis fails.
std::optional<SharedSettingsFields> readSharedSettings(
    RedisRouter &redis, const std::string &key, Deadline deadline);

class SettingsWatcher
{
public:
    static constexpr std::chrono::milliseconds kInterval {500};

    // Called on the watcher's thread after each read that reached Redis.
    using Apply = std::function<void(const SharedSettingsFields &fields)>;
    // Called on the watcher's thread when a master's policy may evict keys
    // after none did; never for an endpoint that accepts eviction.
    using Evicting = std::function<void()>;

    SettingsWatcher(const RedisEndpoint &endpoint, std::string key, Apply apply, Evicting evicting,
        std::shared_ptr<ReplicaLinks> replicaLinks);
    // Stops the thread at once and joins it.
    ~SettingsWatcher();
    SettingsWatcher(const SettingsWatcher &) = delete;
    SettingsWatcher &operator=(const SettingsWatcher &) = delete;

private:
    void run();
    // Records each master's replicas; whether a master's maxmemory-policy
    // may evict keys, none when no master said (unreachable, or CONFIG GET
    // refused).
    std::optional<bool> askMasters(Deadline deadline);

    const std::string m_key;
    const Apply m_apply;
    const Evicting m_evicting;
    const std::shared_ptr<ReplicaLinks> m_replicaLinks;
    const bool m_checksPolicy;
    bool m_sawEvicting = false;
    RedisRouter m_redis;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace timemu
