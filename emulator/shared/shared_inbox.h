// What one session receives from the shared service: a thread of its own
// reads the user's inbox and notices with blocking reads and hands each batch
// to the listener, until the session ends, here or elsewhere.
#pragma once

#include "redis/redis_router.h"
#include "redis/shared_keys.h"
#include "service/service.h"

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
    // Called on the inbox's thread when another session replaced this one or
    // forced it offline; true ends the thread.
    using EndedElsewhere = std::function<bool(uint64_t session)>;

    // Reads the notices after noticesFrom, and the inbox from its start: what
    // is still there was never acknowledged.
    SharedInbox(const RedisEndpoint &endpoint, const SharedKeys &keys, SharedSession session,
        std::string noticesFrom, Service::Listener &listener, EndedElsewhere endedElsewhere);
    // Stops the thread, at once, and joins it.
    ~SharedInbox();

    // Receipts whose acknowledgement failed: the thread sends them again once
    // Redis is back, before it delivers anything more. Safe from any thread.
    void acknowledgeLater(const std::vector<std::string> &receipts);
    // Those not sent yet, now the caller's to send.
    std::vector<std::string> takeUnacknowledged();

private:
    void run();
    // True while the session is this one's; restores it after Redis lost it.
    template <typename Redis>
    bool stillCurrent(Redis &redis) const;
    bool kickedIn(const redisReply *entries);
    void deliver(const redisReply *entries);
    void pause();
    bool sendLateAcknowledgements();

    const SharedKeys m_keys;
    const SharedSession m_session;
    Service::Listener &m_listener;
    EndedElsewhere m_endedElsewhere;
    RedisRouter m_connection;
    std::string m_lastInbox = "0-0";
    std::string m_lastNotice;
    bool m_replaced = false; // found by the connection hook

    std::mutex m_mutex;
    std::vector<std::string> m_unacknowledged; // guarded by m_mutex
    std::condition_variable m_wake;
    std::atomic<bool> m_stopping {false};
    std::thread m_thread;
};

} // namespace timemu
