// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// What one session receives from the shared service: a thread of its own
// reads the user's inbox and notices, in batches bounded by count and bytes,
// hands each batch to the listener, and renews the session's lease, until
// the session ends, here or elsewhere.
#pragma once

#include "redis/redis_router.h"
#include "service/service.h"
#include "shared/receipts.h"
#include "shared_store/shared_keys.h"
#include "shared_store/shared_lifetimes.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace timemu {

struct SharedSession {
    std::string user;
    std::string token;
    uint64_t number = 0;
    // What the session key holds beside the token.
    std::string since;
    std::string host;
    std::string pid;
};

class SharedInbox
{
public:
    // A batch holds at most this many messages and, beyond its first, this
    // many bytes of fields; at most kBatchesInFlight wait for delivery at
    // once, so that a backlog of large messages costs a receiver a few
    // batches of memory.
    static constexpr std::size_t kBatchCount = 512;
    static constexpr std::size_t kBatchBytes = std::size_t(8) << 20;
    static constexpr int kBatchesInFlight = 2;

    // Called on the inbox's thread when another session replaced this one or
    // forced it offline, with the reason; true ends the thread.
    using EndedElsewhere = std::function<bool(uint64_t session, const std::string &reason)>;

    // Reads the notices after noticesFrom, and the inbox from its start: what
    // is still there was never acknowledged. It does so once every batch
    // that receipts counts out is done with and what failed to be
    // acknowledged is sent, so that nothing comes twice.
    SharedInbox(const RedisEndpoint &endpoint, const SharedKeys &keys, const SharedLifetimes &lifetimes,
        SharedSession session, std::string noticesFrom, std::shared_ptr<Receipts> receipts,
        Service::Listener &listener, EndedElsewhere endedElsewhere);
    // Stops the thread, at once, and joins it.
    ~SharedInbox();

private:
    // What a turn of the reading thread came to.
    enum class Turn { Again, Read, Stop };

    void run();
    // One turn: room for a batch, acknowledgements, the session, one read.
    Turn turn();
    // Sends the acknowledgements when due (before the first read: all of
    // them); false when they failed.
    bool acknowledge(bool room, std::chrono::steady_clock::time_point acknowledgeAt);
    // Read while the session lasts; renews its lease when due.
    Turn checkSession();
    std::chrono::milliseconds readWait(std::chrono::steady_clock::time_point acknowledgeAt) const;
    RedisReply read(std::chrono::milliseconds wait);
    // Hands what a read found to the listener, notices first.
    Turn take(const redisReply *reply);
    // Empty while the session is this one's, renewing its lease and restoring
    // it after Redis lost it; otherwise the reason it ended.
    std::string endedReason();
    // The same from the reply of kResume, which every new connection sends.
    std::string endedReasonOf(const RedisReply &reply);
    RedisArguments resumeKeys() const;
    RedisArguments resumeArguments() const;
    // The reason of a kick notice for this session among the entries, or empty.
    std::string kickIn(const redisReply *entries);
    // Hands the first most entries to the listener, as one batch.
    void deliver(const redisReply *entries, std::size_t most);
    // Calls m_endedElsewhere, with what the observer is done with acknowledged.
    bool endElsewhere(const std::string &reason);
    // Waits until fewer than kBatchesInFlight batches wait (before the first
    // read: none), or the lease is due for renewal; true when there is room.
    bool waitForRoom();
    // Waits, unless the inbox is stopping.
    void pause(std::chrono::milliseconds duration);

    const SharedKeys m_keys;
    const SharedLifetimes m_lifetimes;
    const SharedSession m_session;
    const std::string m_inboxKey; // the session's inbox key
    const std::string m_noticesKey;
    const std::chrono::milliseconds m_block; // how long a read waits at most
    Service::Listener &m_listener;
    EndedElsewhere m_endedElsewhere;
    RedisRouter m_redis;
    std::string m_lastInbox = "0-0";
    std::string m_lastNotice;
    std::string m_endedOnConnect; // found by the connection hook
    std::chrono::steady_clock::time_point m_renewAt {};
    const std::shared_ptr<Receipts> m_receipts;
    // Every batch of the sessions before this one is done with and acknowledged.
    bool m_acknowledgedEarlier = false;
    // The last read found more than one message: the next takes a batch.
    // The backlog comes first, in batches.
    bool m_backlog = true;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_stopping {false};
    std::thread m_thread;
};

} // namespace timemu
