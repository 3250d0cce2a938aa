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
constexpr std::chrono::milliseconds kAcknowledgeWait {100};
// A session that a log-in replaced hands over what its observer holds: a new
// session waits this long for a sign of it, a sign lasts kHandOverSign, and
// the old one checks its session and renews the sign every kHandOverBeat
// while its observer holds a batch.
constexpr std::chrono::milliseconds kHandOverNotice {1000};
constexpr std::chrono::milliseconds kHandOverSign {1000};
constexpr std::chrono::milliseconds kHandOverBeat {250};
// A read's reply may come late over a slow link without Redis being away.
constexpr RedisConnection::Timeouts kTimeouts {
    std::chrono::milliseconds(1000), std::chrono::milliseconds(3000), std::chrono::milliseconds(250)};

// The value of the field name in a stream entry's fields, or empty.
std::string fieldOf(const redisReply *fields, std::string_view name)
{
    for (std::size_t f = 0; fields->type == REDIS_REPLY_ARRAY && f + 1 < fields->elements; f += 2) {
        if (stringOf(fields->element[f]) == name)
            return stringOf(fields->element[f + 1]);
    }
    return {};
}

// Calls visit(id, fields) for each entry of an XRANGE reply, or of the one
// stream of an XREAD reply.
template <typename Visit>
void forEachEntry(const redisReply *reply, bool read, const Visit &visit)
{
    if (read) {
        if (reply->type != REDIS_REPLY_ARRAY || reply->elements != 1 || reply->element[0]->elements != 2)
            return;
        reply = reply->element[0]->element[1];
    }
    for (std::size_t i = 0; reply->type == REDIS_REPLY_ARRAY && i < reply->elements; ++i) {
        const redisReply *entry = reply->element[i];
        if (entry->type == REDIS_REPLY_ARRAY && entry->elements == 2)
            visit(stringOf(entry->element[0]), entry->element[1]);
    }
}

} // namespace

SharedInbox::SharedInbox(const RedisEndpoint &endpoint, const SharedKeys &keys,
    const SharedLifetimes &lifetimes, SharedSession session, std::string noticesFrom,
    std::string replacedHere, std::shared_ptr<Receipts> receipts, Service::Listener &listener,
    EndedElsewhere endedElsewhere)
    : m_keys(keys)
    , m_lifetimes(lifetimes)
    , m_session(std::move(session))
    , m_inboxKey(m_keys.inbox(m_session.user))
    , m_noticesKey(m_keys.notices(m_session.user))
    , m_handOverKey(m_keys.handOver(m_session.user))
    , m_replacedHere(std::move(replacedHere))
    , m_block(std::min(kBlock, m_lifetimes.renewal()))
    , m_listener(listener)
    , m_endedElsewhere(std::move(endedElsewhere))
    , m_redis(endpoint, kTimeouts)
    , m_watchRedis(endpoint, kTimeouts)
    , m_lastNotice(noticesFrom)
    , m_receipts(std::move(receipts))
    , m_handOverCursor(std::move(noticesFrom))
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
    m_watch = std::thread(&SharedInbox::watch, this);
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
    m_watchRedis.interrupt();
    if (m_thread.joinable())
        m_thread.join();
    if (m_watch.joinable())
        m_watch.join();
}

void SharedInbox::stop(std::unique_ptr<SharedInbox> inbox)
{
    if (!inbox)
        return;
    bool delivering = false;
    {
        std::lock_guard<std::mutex> lock(inbox->m_mutex);
        inbox->m_stopping = true;
        delivering = inbox->m_delivering;
    }
    if (delivering)
        std::thread([inbox = std::move(inbox)]() mutable { inbox.reset(); }).detach();
}

RedisArguments SharedInbox::resumeKeys() const
{
    return {m_keys.session(m_session.user), m_keys.notices(m_session.user), m_inboxKey,
        m_keys.userRequests(m_session.user)};
}

RedisArguments SharedInbox::resumeArguments() const
{
    return {m_session.token, m_session.since, m_session.host, m_session.pid,
        std::to_string(m_lifetimes.lease.count())};
}

std::optional<std::string> SharedInbox::resumedOf(const RedisReply &reply) const
{
    if (isError(reply))
        return std::nullopt;
    if (reply->type == REDIS_REPLY_STRING)
        return stringOf(reply.get());
    return std::string();
}

std::optional<std::string> SharedInbox::resumed(RedisRouter &redis)
{
    return resumedOf(redis.script(scripts::kResume, resumeKeys(), resumeArguments()));
}

std::string SharedInbox::endedReason()
{
    return endedReasonOf(m_redis.script(scripts::kResume, resumeKeys(), resumeArguments()));
}

std::string SharedInbox::endedReasonOf(const RedisReply &reply)
{
    const std::optional<std::string> reason = resumedOf(reply);
    // Unreachable is not ended: the next read tries again.
    if (!reason)
        return {};
    if (reason->empty())
        m_renewAt = std::chrono::steady_clock::now() + m_lifetimes.renewal();
    return *reason;
}

void SharedInbox::watch()
{
    std::string ended;
    bool told = false;
    uint64_t released = m_receipts->released();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_wake.wait_for(lock, kHandOverBeat, [this] { return m_stopping.load(); }))
                return;
        }
        // The receipts without m_mutex: a wait for room takes m_mutex under
        // the receipts' own lock.
        const uint64_t releasedNow = m_receipts->released();
        const bool held = m_receipts->out() > 0 && releasedNow == released;
        released = releasedNow;
        if (!held)
            continue;
        if (ended.empty())
            ended = resumed(m_watchRedis).value_or(std::string());
        if (ended.empty())
            continue;
        m_watchRedis.run({"SET", m_handOverKey, m_session.token, "PX", std::to_string(kHandOverSign.count())},
            std::chrono::steady_clock::now() + kTimeouts.command);
        if (!told) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_endedSeen = ended;
            }
            told = true;
            m_receipts->wake();
        }
    }
}

void SharedInbox::pause(std::chrono::milliseconds duration)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_for(lock, duration, [this] { return m_stopping.load(); });
}

bool SharedInbox::waitForRoom()
{
    // Not past the renewal, so that a slow observer does not let the lease lapse.
    return m_receipts->waitForFewerThan(m_acknowledgedEarlier ? kBatchesInFlight : 1, m_renewAt, [this] {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stopping || !m_endedSeen.empty();
    });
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
    if (!m_handedOver) {
        m_handedOver = handedOver();
        return Turn::Again;
    }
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
    if (ended.empty()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ended = std::exchange(m_endedSeen, std::string());
    }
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
    // Not past the time the acknowledgements are due, nor, while a batch is
    // out, past the time its acknowledgement would be due: one queued while
    // a read blocks does not end the read.
    const auto now = std::chrono::steady_clock::now();
    if (m_receipts->out() > 0)
        acknowledgeAt = std::min(acknowledgeAt, now + kAcknowledgeWait);
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::clamp<std::chrono::steady_clock::duration>(
            acknowledgeAt - now, std::chrono::milliseconds(1), m_block));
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
    if (!m_endedElsewhere(m_session.number, reason))
        return false;
    handOver();
    return true;
}

void SharedInbox::handOver()
{
    const auto stop = [this] { return m_stopping.load(); };
    // The session has ended here: no batch reaches the observer any more,
    // but the one it holds is still returned from, and acknowledged;
    // watch() shows the sign meanwhile.
    while (!m_receipts->waitForFewerThan(1, std::chrono::steady_clock::now() + kHandOverBeat, stop)) {
        if (m_stopping)
            return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kTimeouts.command;
    if (m_receipts->sendLate(m_redis, deadline))
        m_redis.script(scripts::kReleased, {m_noticesKey}, {m_session.token}, deadline);
}

bool SharedInbox::handedOver()
{
    if (m_replaced.empty()) {
        // The log-in's own notice names the session it replaced.
        const RedisReply notice = m_redis.run({"XRANGE", m_noticesKey, m_handOverCursor, m_handOverCursor});
        if (isError(notice)) {
            pause(kPauseAfterFailure);
            return false;
        }
        forEachEntry(notice.get(), false,
            [&](const std::string &, const redisReply *fields) { m_replaced = fieldOf(fields, "kick"); });
        if (m_replaced.empty() || m_replaced == m_replacedHere)
            return true;
        m_handOverSince = std::chrono::steady_clock::now();
    }
    constexpr std::chrono::milliseconds kWait {100};
    const RedisReply read
        = m_redis.runBlocking({"XREAD", "COUNT", "64", "BLOCK", std::to_string(kWait.count()), "STREAMS",
                                  m_noticesKey, m_handOverCursor},
            kWait);
    if (m_stopping || isError(read)) {
        pause(kPauseAfterFailure);
        return false;
    }
    bool released = false;
    forEachEntry(read.get(), true, [&](const std::string &id, const redisReply *fields) {
        m_handOverCursor = id;
        // This session's own end: the next read learns of it.
        released = released || fieldOf(fields, "released") == m_replaced
            || fieldOf(fields, "kick") == m_session.token;
    });
    if (released)
        return true;
    if (std::chrono::steady_clock::now() - m_handOverSince < kHandOverNotice)
        return false;
    const RedisReply sign = m_redis.run({"GET", m_handOverKey});
    if (isError(sign)) {
        pause(kPauseAfterFailure);
        return false;
    }
    return stringOf(sign.get()) != m_replaced;
}

std::string SharedInbox::kickIn(const redisReply *entries)
{
    for (std::size_t i = 0; i < entries->elements; ++i) {
        const redisReply *entry = entries->element[i];
        if (entry->type != REDIS_REPLY_ARRAY || entry->elements != 2)
            continue;
        m_lastNotice = stringOf(entry->element[0]);
        const redisReply *fields = entry->element[1];
        if (fieldOf(fields, "kick") == m_session.token) {
            const std::string reason = fieldOf(fields, "reason");
            return reason.empty() ? "replaced" : reason;
        }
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
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Its session is ending: left in the inbox for the next.
        if (m_stopping)
            return;
        m_delivering = true;
    }
    delivery.inFlight = m_receipts->handOut();
    m_listener.deliver(std::move(delivery));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_delivering = false;
}

} // namespace timemu
