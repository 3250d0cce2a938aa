// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "shared/settings_watcher.h"

#include <hiredis/hiredis.h>

namespace timemu {

std::optional<SharedSettingsFields> readSharedSettings(
    RedisRouter &redis, const std::string &key, Deadline deadline)
{
    // A key that does not exist gives an empty array, hence an empty map rather than none: the
    // watcher then still calls m_apply, with no fields.
    const RedisReply reply = redis.run({"HGETALL", key}, deadline);
    if (isError(reply) || reply->type != REDIS_REPLY_ARRAY)
        return std::nullopt;
    SharedSettingsFields fields;
    for (std::size_t i = 0; i + 1 < reply->elements; i += 2)
        fields[stringOf(reply->element[i])] = stringOf(reply->element[i + 1]);
    return fields;
}

// m_thread is declared last, so it starts once the members that run() uses are built. Moving it up
// in the class would let run() read them too early.
SettingsWatcher::SettingsWatcher(const RedisEndpoint &endpoint, std::string key, Apply apply,
    Evicting evicting, std::shared_ptr<ReplicaLinks> replicaLinks)
    : m_key(std::move(key))
    , m_apply(std::move(apply))
    , m_evicting(std::move(evicting))
    , m_replicaLinks(std::move(replicaLinks))
    , m_checksPolicy(!endpoint.acceptsEviction)
    , m_redis(endpoint, RedisConnection::Timeouts {})
    , m_thread(&SettingsWatcher::run, this)
{ }

SettingsWatcher::~SettingsWatcher()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex, so that run() cannot miss it between testing it and falling asleep,
        // and before the interrupt, so that run() finds it set when its command returns.
        m_stopping = true;
    }
    m_wake.notify_one();
    m_redis.interrupt();
    m_thread.join();
}

std::optional<bool> SettingsWatcher::askMasters(Deadline deadline)
{
    std::optional<bool> evicts;
    m_redis.forEachMaster([&](RedisConnection &master) {
        const std::vector<RedisReply> replies
            = master.pipeline({{"CONFIG", "GET", "maxmemory-policy"}, {"ROLE"}}, deadline);
        // A master without both replies says nothing about eviction, and its replica count stays
        // as recorded.
        if (replies.size() != 2)
            return true;
        if (const std::optional<int> linked = linkedReplicasOf(replies[1].get()))
            m_replicaLinks->record({master.endpoint().host, master.endpoint().port}, *linked);
        const redisReply *policy = replies[0].get();
        // One evicting master is enough: "noeviction", "allkeys-lru", "noeviction" gives false,
        // true, true. A refused CONFIG GET is an error reply and leaves the result as it was.
        if (policy->type == REDIS_REPLY_ARRAY && policy->elements == 2)
            evicts = evicts.value_or(false) || stringOf(policy->element[1]) != "noeviction";
        return true;
    });
    return evicts;
}

void SettingsWatcher::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping) {
        // Unlocked during the commands and callbacks, or the destructor could not set m_stopping
        // until they were done.
        lock.unlock();
        // One deadline covers the settings and all the masters together.
        const auto deadline = std::chrono::steady_clock::now() + RedisConnection::Timeouts {}.command;
        if (const std::optional<SharedSettingsFields> fields = readSharedSettings(m_redis, m_key, deadline))
            m_apply(*fields);
        // The masters are asked even when the policy does not matter, for their replicas. No
        // answer leaves m_sawEvicting alone, so an outage does not make the same policy count as
        // new.
        if (const std::optional<bool> evicts = askMasters(deadline); evicts && m_checksPolicy) {
            // Only a change calls m_evicting: false, true, true, false, true calls it twice. An
            // evicting policy in the first round counts as a change too.
            if (*evicts && !m_sawEvicting)
                m_evicting();
            m_sawEvicting = *evicts;
        }
        lock.lock();
        m_wake.wait_for(lock, kInterval, [this] { return m_stopping; });
    }
}

} // namespace timemu
