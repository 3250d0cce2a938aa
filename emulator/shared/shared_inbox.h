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
#include <memory>
#include <mutex>
#include <optional>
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
    // acknowledged is sent, and once the session that the log-in replaced
    // in another process (the notice at noticesFrom names it; not
    // replacedHere, this process's own) has handed over, so that nothing
    // comes twice.
    SharedInbox(const RedisEndpoint &endpoint, const SharedKeys &keys, const SharedLifetimes &lifetimes,
        SharedSession session, std::string noticesFrom, std::string replacedHere,
        std::shared_ptr<Receipts> receipts, Service::Listener &listener, EndedElsewhere endedElsewhere);
    // Stops the thread, at once, and joins it.
    ~SharedInbox();

    // Stops the inbox and frees it: here when its thread is not in the
    // listener; otherwise from a thread of its own once the listener has
    // returned, so that an observer run in the answer thread's place may end
    // its own session, or wait for a lock that the caller holds.
    static void stop(std::unique_ptr<SharedInbox> inbox);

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
    // The same without the renewal's time: none when Redis did not answer.
    std::optional<std::string> resumed(RedisRouter &redis);
    std::optional<std::string> resumedOf(const RedisReply &reply) const;
    RedisArguments resumeKeys() const;
    RedisArguments resumeArguments() const;
    // While the observer holds a batch for a beat or longer, and no read
    // goes, a thread of its own checks the session every beat, and once it
    // has ended, tells the reading thread and shows the sign of a hand-over.
    void watch();
    // The reason of a kick notice for this session among the entries, or empty.
    std::string kickIn(const redisReply *entries);
    // Hands the first most entries to the listener, as one batch.
    void deliver(const redisReply *entries, std::size_t most);
    // Calls m_endedElsewhere, with what the observer is done with
    // acknowledged, and then hands over.
    bool endElsewhere(const std::string &reason);
    // Once no batch is out any more, acknowledges them all and adds the
    // "released" notice.
    void handOver();
    // One wait for the session that this one replaced elsewhere: true once
    // it has released the inbox, or shows no sign of handing over a while
    // after the log-in (its process is gone, frozen or cut off).
    bool handedOver();
    // Waits until fewer than kBatchesInFlight batches wait (before the first
    // read: none), or the lease is due for renewal, or watch() found the
    // session ended; true when there is room.
    bool waitForRoom();
    // Waits, unless the inbox is stopping.
    void pause(std::chrono::milliseconds duration);

    const SharedKeys m_keys;
    const SharedLifetimes m_lifetimes;
    const SharedSession m_session;
    const std::string m_inboxKey; // the session's inbox key
    const std::string m_noticesKey;
    const std::string m_handOverKey;
    const std::string m_replacedHere;
    const std::chrono::milliseconds m_block; // how long a read waits at most
    Service::Listener &m_listener;
    EndedElsewhere m_endedElsewhere;
    RedisRouter m_redis;
    RedisRouter m_watchRedis; // connects once an observer holds a batch for long
    std::string m_lastInbox = "0-0";
    std::string m_lastNotice;
    std::string m_endedOnConnect; // found by the connection hook
    std::string m_endedSeen; // found by watch(); guarded by m_mutex
    std::chrono::steady_clock::time_point m_renewAt {};
    const std::shared_ptr<Receipts> m_receipts;
    // Every batch of the sessions before this one is done with and acknowledged.
    bool m_acknowledgedEarlier = false;
    // The session that this one replaced elsewhere (its token, once the
    // log-in's notice is read) has handed over; the notices read for it.
    bool m_handedOver = false;
    std::string m_replaced;
    std::string m_handOverCursor;
    std::chrono::steady_clock::time_point m_handOverSince {};
    // The last read found more than one message: the next takes a batch.
    // The backlog comes first, in batches.
    bool m_backlog = true;

    // Taken under the receipts' lock (a wait for room), never the other way.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_stopping {false};
    bool m_delivering = false; // in the listener; guarded by m_mutex
    std::thread m_thread;
    std::thread m_watch;
};

} // namespace timemu
