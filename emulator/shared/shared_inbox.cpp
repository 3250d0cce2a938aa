#include "shared/shared_inbox.h"

#include "redis/shared_message.h"
#include "redis/shared_scripts.h"

#include <hiredis/hiredis.h>

#include <utility>

namespace timemu {

namespace {

// How long one read blocks; between reads the session is checked, so that a
// session whose notice is gone still learns of its end.
constexpr std::chrono::milliseconds kBlock {1000};
constexpr std::chrono::milliseconds kPauseAfterFailure {100};
// A read's reply may come late over a slow link without Redis being away.
constexpr RedisConnection::Timeouts kTimeouts {
    std::chrono::milliseconds(1000), std::chrono::milliseconds(3000), std::chrono::milliseconds(250)};
constexpr char kBatchSize[] = "512";

} // namespace

SharedInbox::SharedInbox(const RedisEndpoint &endpoint, const SharedKeys &keys, SharedSession session,
    std::string noticesFrom, Service::Listener &listener, EndedElsewhere endedElsewhere)
    : m_keys(keys)
    , m_session(std::move(session))
    , m_listener(listener)
    , m_endedElsewhere(std::move(endedElsewhere))
    , m_connection(endpoint, kTimeouts)
    , m_lastNotice(std::move(noticesFrom))
{
    m_connection.setConnectHook([this](RedisConnection &connection) {
        m_replaced = !stillCurrent(connection);
        return true;
    });
    m_thread = std::thread(&SharedInbox::run, this);
}

SharedInbox::~SharedInbox()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_connection.interrupt();
    if (m_thread.joinable())
        m_thread.join();
}

template <typename Redis>
bool SharedInbox::stillCurrent(Redis &redis) const
{
    RedisReply reply = redis.script(scripts::kResume,
        {m_keys.session(m_session.user), m_keys.notices(m_session.user)},
        {m_session.token, m_session.since, m_session.host, m_session.pid});
    // Unreachable is not replaced: the next read tries again.
    return isError(reply) || integerOf(reply.get(), 1) == 1;
}

void SharedInbox::acknowledgeLater(const std::vector<std::string> &receipts)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unacknowledged.insert(m_unacknowledged.end(), receipts.begin(), receipts.end());
}

std::vector<std::string> SharedInbox::takeUnacknowledged()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_unacknowledged, {});
}

bool SharedInbox::sendLateAcknowledgements()
{
    std::vector<std::string> receipts = takeUnacknowledged();
    if (receipts.empty())
        return true;
    RedisArguments command {"XDEL", m_keys.inbox(m_session.user)};
    command.insert(command.end(), receipts.begin(), receipts.end());
    if (!isError(m_connection.run(command)))
        return true;
    acknowledgeLater(receipts);
    return false;
}

void SharedInbox::pause()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_for(lock, kPauseAfterFailure, [this] { return m_stopping.load(); });
}

void SharedInbox::run()
{
    const std::string inbox = m_keys.inbox(m_session.user);
    const std::string notices = m_keys.notices(m_session.user);
    while (!m_stopping) {
        if (!sendLateAcknowledgements()) {
            pause();
            continue;
        }
        RedisReply reply
            = m_connection.runBlocking({"XREAD", "COUNT", kBatchSize, "BLOCK", std::to_string(kBlock.count()),
                                           "STREAMS", notices, inbox, m_lastNotice, m_lastInbox},
                kBlock);
        if (m_stopping)
            return;
        if (m_replaced || (reply && reply->type == REDIS_REPLY_NIL && !stillCurrent(m_connection))) {
            m_replaced = false;
            if (m_endedElsewhere(m_session.number))
                return;
            continue;
        }
        if (!reply || reply->type != REDIS_REPLY_ARRAY) {
            if (!reply || reply->type == REDIS_REPLY_ERROR)
                pause();
            continue;
        }
        // Notices first: messages read with a notice of the session's end are
        // left for the session that replaced it.
        const redisReply *noticeEntries = nullptr;
        const redisReply *inboxEntries = nullptr;
        for (std::size_t i = 0; i < reply->elements; ++i) {
            const redisReply *stream = reply->element[i];
            if (stream->type != REDIS_REPLY_ARRAY || stream->elements != 2)
                continue;
            const std::string name = stringOf(stream->element[0]);
            (name == notices ? noticeEntries : inboxEntries) = stream->element[1];
        }
        if (noticeEntries && kickedIn(noticeEntries) && m_endedElsewhere(m_session.number))
            return;
        if (inboxEntries)
            deliver(inboxEntries);
    }
}

bool SharedInbox::kickedIn(const redisReply *entries)
{
    for (std::size_t i = 0; i < entries->elements; ++i) {
        const redisReply *entry = entries->element[i];
        if (entry->type != REDIS_REPLY_ARRAY || entry->elements != 2)
            continue;
        m_lastNotice = stringOf(entry->element[0]);
        const redisReply *fields = entry->element[1];
        for (std::size_t f = 0; fields->type == REDIS_REPLY_ARRAY && f + 1 < fields->elements; f += 2) {
            if (stringOf(fields->element[f]) == "kick" && stringOf(fields->element[f + 1]) == m_session.token)
                return true;
        }
    }
    return false;
}

void SharedInbox::deliver(const redisReply *entries)
{
    Service::Inbound delivery;
    delivery.session = m_session.number;
    for (std::size_t i = 0; i < entries->elements; ++i) {
        const redisReply *entry = entries->element[i];
        if (entry->type != REDIS_REPLY_ARRAY || entry->elements != 2)
            continue;
        m_lastInbox = stringOf(entry->element[0]);
        if (std::optional<Delivery> message = messageOfFields(entry->element[1])) {
            delivery.batch.push_back(std::move(*message));
            delivery.receipts.push_back(m_lastInbox);
        }
    }
    if (!delivery.batch.empty())
        m_listener.deliver(std::move(delivery));
}

} // namespace timemu
