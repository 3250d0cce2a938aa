// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "shared/shared_inbox.h"

#include "shared_store/shared_message.h"
#include "shared_store/shared_scripts.h"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <utility>

namespace timemu {

namespace {

// How long one read blocks at most; after one that found nothing the session
// is checked, so that a session whose notice is gone still learns of its end.
constexpr std::chrono::milliseconds kBlock {1000};
constexpr std::chrono::milliseconds kPauseAfterFailure {100};
// Acknowledgements wait for this many, or this long, and then go in one
// command: while messages flow, a message costs its read and little more.
constexpr std::size_t kAcknowledgeBatch = 256;
constexpr std::chrono::milliseconds kAcknowledgeWait {200};
// A read's reply may come late over a slow link without Redis being away.
constexpr RedisConnection::Timeouts kTimeouts {
    std::chrono::milliseconds(1000), std::chrono::milliseconds(3000), std::chrono::milliseconds(250)};

} // namespace

SharedInbox::SharedInbox(const RedisEndpoint &endpoint, const SharedKeys &keys,
    const SharedLifetimes &lifetimes, SharedSession session, std::string noticesFrom,
    std::shared_ptr<Receipts> receipts, Service::Listener &listener, EndedElsewhere endedElsewhere)
    : m_keys(keys)
    , m_lifetimes(lifetimes)
    , m_session(std::move(session))
    , m_inboxKey(m_keys.inbox(m_session.user))
    , m_noticesKey(m_keys.notices(m_session.user))
    , m_block(std::min(kBlock, m_lifetimes.renewal()))
    , m_listener(listener)
    , m_endedElsewhere(std::move(endedElsewhere))
    , m_redis(endpoint, kTimeouts)
    , m_lastNotice(std::move(noticesFrom))
    , m_receipts(std::move(receipts))
{
    const auto resume = [this] {
        RedisArguments eval {"EVAL", scripts::kResume.source, std::to_string(resumeKeys().size())};
        for (const RedisArguments &part : {resumeKeys(), resumeArguments()})
            eval.insert(eval.end(), part.begin(), part.end());
        return std::vector<RedisArguments> {std::move(eval)};
    };
    m_redis.setConnectHook({resume, [this](const std::vector<RedisReply> &replies) {
                                m_endedOnConnect = endedReasonOf(replies[0]);
                                return true;
                            }});
    // The log-in has just taken the lease.
    m_renewAt = std::chrono::steady_clock::now() + m_lifetimes.renewal();
    m_thread = std::thread(&SharedInbox::run, this);
}

SharedInbox::~SharedInbox()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_receipts->wake();
    m_redis.interrupt();
    if (m_thread.joinable())
        m_thread.join();
}

RedisArguments SharedInbox::resumeKeys() const
{
    return {m_keys.session(m_session.user), m_keys.notices(m_session.user), m_inboxKey};
}

RedisArguments SharedInbox::resumeArguments() const
{
    return {m_session.token, m_session.since, m_session.host, m_session.pid,
        std::to_string(m_lifetimes.lease.count())};
}

std::string SharedInbox::endedReason()
{
    return endedReasonOf(m_redis.script(scripts::kResume, resumeKeys(), resumeArguments()));
}

std::string SharedInbox::endedReasonOf(const RedisReply &reply)
{
    // Unreachable is not ended: the next read tries again.
    if (isError(reply))
        return {};
    if (reply->type == REDIS_REPLY_STRING)
        return stringOf(reply.get());
    m_renewAt = std::chrono::steady_clock::now() + m_lifetimes.renewal();
    return {};
}

void SharedInbox::pause(std::chrono::milliseconds duration)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_for(lock, duration, [this] { return m_stopping.load(); });
}

bool SharedInbox::waitForRoom()
{
    // Not past the renewal, so that a slow observer does not let the lease lapse.
    return m_receipts->waitForFewerThan(
        m_acknowledgedEarlier ? kBatchesInFlight : 1, m_renewAt, [this] { return m_stopping.load(); });
}

void SharedInbox::run()
{
    while (!m_stopping && turn() == Turn::Again) { }
}

SharedInbox::Turn SharedInbox::turn()
{
    const bool room = waitForRoom();
    if (m_stopping)
        return Turn::Stop;
    const auto acknowledgeAt = m_receipts->dueAt(kAcknowledgeBatch, kAcknowledgeWait);
    if (!acknowledge(room, acknowledgeAt))
        return Turn::Again;
    if (const Turn checked = checkSession(); checked != Turn::Read)
        return checked;
    // The previous session's batches are all done with before the first read.
    if (!room || !m_acknowledgedEarlier)
        return Turn::Again;
    const std::chrono::milliseconds wait = readWait(acknowledgeAt);
    const RedisReply reply = read(wait);
    if (m_stopping)
        return Turn::Stop;
    if (!reply || reply->type == REDIS_REPLY_ERROR) {
        pause(kPauseAfterFailure);
        return Turn::Again;
    }
    if (reply->type == REDIS_REPLY_NIL) {
        if (wait == m_block)
            m_renewAt = {}; // nothing came: check the session now
        return Turn::Again;
    }
    return take(reply.get());
}

bool SharedInbox::acknowledge(bool room, std::chrono::steady_clock::time_point acknowledgeAt)
{
    // Every acknowledgement goes before the first read, so that nothing
    // comes twice; after it, they go in batches. What fails goes first.
    const auto now = std::chrono::steady_clock::now();
    if ((!room || m_acknowledgedEarlier) && acknowledgeAt > now)
        return true;
    if (!m_receipts->sendLate(m_redis, now + kTimeouts.command)) {
        pause(kPauseAfterFailure);
        return false;
    }
    // With room before the first read, none of the previous session's
    // batches is out: its inbox is gone, none comes after.
    m_acknowledgedEarlier = m_acknowledgedEarlier || room;
    return true;
}

SharedInbox::Turn SharedInbox::checkSession()
{
    std::string ended = std::exchange(m_endedOnConnect, std::string());
    if (ended.empty() && std::chrono::steady_clock::now() >= m_renewAt) {
        ended = endedReason();
        if (ended.empty() && std::chrono::steady_clock::now() >= m_renewAt) {
            pause(kPauseAfterFailure); // unreachable: renew a little later
            return Turn::Again;
        }
    }
    if (m_stopping)
        return Turn::Stop;
    if (ended.empty())
        return Turn::Read;
    return endElsewhere(ended) ? Turn::Stop : Turn::Again;
}

std::chrono::milliseconds SharedInbox::readWait(std::chrono::steady_clock::time_point acknowledgeAt) const
{
    // Not past the time the acknowledgements are due.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::clamp<std::chrono::steady_clock::duration>(
            acknowledgeAt - std::chrono::steady_clock::now(), std::chrono::milliseconds(1), m_block));
}

RedisReply SharedInbox::read(std::chrono::milliseconds wait)
{
    // What has gathered, at once, in a batch; else wait for the next message.
    if (m_backlog) {
        return m_redis.script(scripts::kReadBatch, {m_noticesKey, m_inboxKey},
            {m_lastNotice, m_lastInbox, std::to_string(kBatchCount), std::to_string(kBatchBytes)});
    }
    return m_redis.runBlocking({"XREAD", "COUNT", "2", "BLOCK", std::to_string(wait.count()), "STREAMS",
                                   m_noticesKey, m_inboxKey, m_lastNotice, m_lastInbox},
        wait);
}

SharedInbox::Turn SharedInbox::take(const redisReply *reply)
{
    if (reply->type != REDIS_REPLY_ARRAY)
        return Turn::Again;
    // Notices first: messages read with a notice of the session's end are
    // left for the session that replaced it.
    const redisReply *noticeEntries = nullptr;
    const redisReply *inboxEntries = nullptr;
    for (std::size_t i = 0; i < reply->elements; ++i) {
        const redisReply *stream = reply->element[i];
        if (stream->type != REDIS_REPLY_ARRAY || stream->elements != 2)
            continue;
        const std::string name = stringOf(stream->element[0]);
        (name == m_noticesKey ? noticeEntries : inboxEntries) = stream->element[1];
    }
    if (noticeEntries) {
        const std::string reason = kickIn(noticeEntries);
        if (!reason.empty() && endElsewhere(reason))
            return Turn::Stop;
    }
    const std::size_t entries = inboxEntries ? inboxEntries->elements : 0;
    // A wait delivers its first message alone: a batch bounds its size. One
    // that finds a second behind it reads a batch next, at once, and so does
    // a batch of more than one, which may have more behind it.
    if (entries > 0)
        deliver(inboxEntries, m_backlog ? entries : 1);
    m_backlog = entries > 1;
    return Turn::Again;
}

bool SharedInbox::endElsewhere(const std::string &reason)
{
    // What the observer is done with is not for the session that follows.
    m_receipts->sendLate(m_redis, std::chrono::steady_clock::now() + kTimeouts.command);
    return m_endedElsewhere(m_session.number, reason);
}

std::string SharedInbox::kickIn(const redisReply *entries)
{
    for (std::size_t i = 0; i < entries->elements; ++i) {
        const redisReply *entry = entries->element[i];
        if (entry->type != REDIS_REPLY_ARRAY || entry->elements != 2)
            continue;
        m_lastNotice = stringOf(entry->element[0]);
        const redisReply *fields = entry->element[1];
        bool kicked = false;
        std::string reason = "replaced";
        for (std::size_t f = 0; fields->type == REDIS_REPLY_ARRAY && f + 1 < fields->elements; f += 2) {
            const std::string name = stringOf(fields->element[f]);
            if (name == "kick" && stringOf(fields->element[f + 1]) == m_session.token)
                kicked = true;
            else if (name == "reason")
                reason = stringOf(fields->element[f + 1]);
        }
        if (kicked)
            return reason;
    }
    return {};
}

void SharedInbox::deliver(const redisReply *entries, std::size_t most)
{
    Service::Inbound delivery;
    delivery.session = m_session.number;
    delivery.mailbox = m_inboxKey;
    for (std::size_t i = 0; i < std::min(most, entries->elements); ++i) {
        const redisReply *entry = entries->element[i];
        if (entry->type != REDIS_REPLY_ARRAY || entry->elements != 2)
            continue;
        m_lastInbox = stringOf(entry->element[0]);
        if (std::optional<Delivery> message = messageOfFields(entry->element[1])) {
            delivery.batch.push_back(std::move(*message));
            delivery.receipts.push_back(m_lastInbox);
        }
    }
    if (delivery.batch.empty())
        return;
    delivery.inFlight = m_receipts->handOut();
    m_listener.deliver(std::move(delivery));
}

} // namespace timemu
