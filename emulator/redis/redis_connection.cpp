// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "redis/redis_connection.h"

#include "redis/replica_links.h"

#include <hiredis/hiredis.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace timemu {

namespace {

timeval toTimeval(std::chrono::milliseconds duration)
{
    timeval tv {};
    tv.tv_sec = static_cast<time_t>(duration.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((duration.count() % 1000) * 1000);
    return tv;
}

// The command that an ACL refused, as NOPERM names it: "... run the 'xadd' command".
std::string refusedCommand(const redisReply *reply)
{
    const std::string text(reply->str, reply->len);
    const std::size_t open = text.find('\'');
    const std::size_t close = open == std::string::npos ? open : text.find('\'', open + 1);
    if (close == std::string::npos)
        return "a command";
    std::string name = text.substr(open + 1, close - open - 1);
    for (char &c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// What poll() may wait, rounded up, so that it does not wake just before.
int millisecondsUntil(Deadline deadline)
{
    const auto left
        = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 60 * 60 * 1000));
}

void appendLine(std::string *out, char kind, std::size_t number)
{
    out->push_back(kind);
    out->append(std::to_string(number));
    out->append("\r\n", 2);
}

// Redis's protocol: a command of count arguments follows.
void appendCommandHeader(std::string *out, std::size_t count)
{
    appendLine(out, '*', count);
}

void appendArgument(std::string *out, const std::string &bytes)
{
    appendLine(out, '$', bytes.size());
    out->append(bytes);
    out->append("\r\n", 2);
}

void appendCommand(std::string *out, const RedisArguments &arguments)
{
    appendCommandHeader(out, arguments.size());
    for (const std::string &argument : arguments)
        appendArgument(out, argument);
}

// A connection that Redis may have closed while it sat idle is looked at
// before it is used; one in steady use meets a close in its next exchange.
constexpr std::chrono::milliseconds kIdleBeforeCheck {100};

// A closed connection is met again at most this often per command, so that
// a Redis that closes every new connection does not keep it going round.
constexpr int kClosedAttempts = 3;

} // namespace

RedisConnection::RedisConnection(RedisEndpoint endpoint, Timeouts timeouts)
    : m_endpoint(std::move(endpoint))
    , m_timeouts(timeouts)
{ }

RedisConnection::~RedisConnection()
{
    disconnect();
}

void RedisConnection::interrupt()
{
    std::lock_guard<std::mutex> lock(m_interruptMutex);
    m_interrupted = true;
    if (m_context)
        ::shutdown(m_context->fd, SHUT_RDWR);
}

Deadline RedisConnection::defaultDeadline() const
{
    const Deadline usual = std::chrono::steady_clock::now() + m_timeouts.command;
    return m_connecting ? std::min(usual, m_connectDeadline) : usual;
}

long long RedisConnection::redisTimeAt(Deadline deadline) const
{
    return m_redisTimeAtSync
        + std::chrono::duration_cast<std::chrono::milliseconds>(deadline - m_sync).count();
}

bool RedisConnection::looksClosed() const
{
    // Between commands Redis owes nothing: bytes or an end of file mean that
    // it closed the connection (or is closing it, with an error line).
    char byte = 0;
    const ssize_t n = ::recv(m_context->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n >= 0)
        return true;
    return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

bool RedisConnection::ensureConnected(Deadline deadline)
{
    if (m_context && (std::chrono::steady_clock::now() - m_usedAt < kIdleBeforeCheck || !looksClosed()))
        return true;
    disconnect(); // closed by Redis: not an outage, a new connection goes on
    if (m_connecting)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_interruptMutex);
        if (m_interrupted)
            return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now < m_retryAt || now >= deadline)
        return false;
    Attempt attempt = Attempt::Closed;
    for (int tries = 0; tries < kClosedAttempts && attempt == Attempt::Closed; ++tries)
        attempt = connect(deadline);
    if (attempt == Attempt::Closed)
        noteUnreachable(); // Redis closes every new connection
    if (attempt != Attempt::Connected)
        return false;
    if (m_reportedDown) {
        notify(RedisNoticeKind::Back);
        // Each cause is named again when it comes again after an outage.
        m_reportedCauses.clear();
    }
    m_reportedDown = false;
    return true;
}

RedisConnection::Attempt RedisConnection::connect(Deadline deadline)
{
    const auto left
        = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const timeval connectTimeout
        = toTimeval(std::clamp(left, std::chrono::milliseconds(1), m_timeouts.connect));
    redisContext *context = m_endpoint.socketPath.empty()
        ? redisConnectWithTimeout(m_endpoint.host.c_str(), m_endpoint.port, connectTimeout)
        : redisConnectUnixWithTimeout(m_endpoint.socketPath.c_str(), connectTimeout);
    if (!context || context->err) {
        if (context)
            redisFree(context);
        noteUnreachable();
        return Attempt::Failed;
    }
    {
        std::lock_guard<std::mutex> lock(m_interruptMutex);
        if (m_interrupted) {
            redisFree(context);
            return Attempt::Failed;
        }
        m_context = context;
    }
    m_digests.clear();
    if (const Attempt shaken = handshake(deadline); shaken != Attempt::Connected) {
        disconnect();
        if (shaken == Attempt::Failed)
            m_retryAt = std::chrono::steady_clock::now() + m_timeouts.retry;
        return shaken;
    }
    m_connecting = true;
    m_connectDeadline = deadline;
    const bool hooked = !m_connectHook || m_connectHook(*this);
    m_connecting = false;
    if (!hooked || !m_context) {
        disconnect();
        m_retryAt = std::chrono::steady_clock::now() + m_timeouts.retry;
        return Attempt::Failed;
    }
    return Attempt::Connected;
}

RedisConnection::Attempt RedisConnection::handshake(Deadline deadline)
{
    // One round trip: a slow link pays for it once.
    std::vector<RedisArguments> commands;
    // The password goes only into this command, which nothing records.
    if (!m_endpoint.password.empty()) {
        commands.push_back(m_endpoint.user.empty()
                ? RedisArguments {"AUTH", m_endpoint.password}
                : RedisArguments {"AUTH", m_endpoint.user, m_endpoint.password});
    }
    if (m_endpoint.database != 0)
        commands.push_back({"SELECT", std::to_string(m_endpoint.database)});
    commands.push_back({"TIME"});
    commands.push_back({"CONFIG", "GET", "maxmemory-policy"});
    commands.push_back({"ROLE"});
    std::vector<RedisReply> replies;
    switch (transact(commands, deadline, &replies)) {
    case Result::Done:
        break;
    case Result::Closed:
        return Attempt::Closed;
    case Result::TimedOut:
        noteUnreachable();
        return Attempt::Failed;
    }
    const Deadline receivedAt = std::chrono::steady_clock::now();
    std::size_t next = 0;
    if (!m_endpoint.password.empty()) {
        const redisReply *auth = replies[next++].get();
        if (auth->type == REDIS_REPLY_ERROR) {
            noteCause(RedisNoticeKind::AuthenticationRefused, std::string(auth->str, auth->len), true);
            return Attempt::Failed;
        }
    }
    if (m_endpoint.database != 0) {
        const redisReply *select = replies[next++].get();
        if (select->type == REDIS_REPLY_ERROR) {
            noteCause(RedisNoticeKind::DatabaseRefused, std::string(select->str, select->len), true);
            return Attempt::Failed;
        }
    }
    const redisReply *time = replies[next++].get();
    if (time->type != REDIS_REPLY_ARRAY || time->elements != 2) {
        noteReplies(replies);
        if (!isErrorCode(time, "LOADING"))
            noteCause(RedisNoticeKind::TimeRefused, time->str ? time->str : "", true);
        return Attempt::Failed;
    }
    const long long redisNow = std::atoll(stringOf(time->element[0]).c_str()) * 1000
        + std::atoll(stringOf(time->element[1]).c_str()) / 1000;
    // Redis ran TIME at some moment of the round trip, and no later than
    // its end: taken as then, a deadline on Redis's clock comes early rather
    // than late, also when Redis was stopped while the handshake waited (a
    // write applied past its deadline would be reported failed).
    m_redisTimeAtSync = redisNow;
    m_sync = receivedAt;

    m_linkedReplicas = linkedReplicasOf(replies[next + 1].get());
    const redisReply *policy = replies[next].get();
    if (policy->type == REDIS_REPLY_ARRAY && policy->elements == 2) {
        const std::string name = stringOf(policy->element[1]);
        if (name != "noeviction" && !m_endpoint.acceptsEviction) {
            noteCause(RedisNoticeKind::MayEvict, name, true);
            return Attempt::Failed;
        }
    } else if (isErrorCode(policy, "NOPERM")) {
        noteCause(RedisNoticeKind::PolicyUnchecked, {}, false);
    }
    return Attempt::Connected;
}

void RedisConnection::disconnect()
{
    redisContext *context = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_interruptMutex);
        context = m_context;
        m_context = nullptr;
    }
    if (context)
        redisFree(context);
}

void RedisConnection::noteUnreachable()
{
    disconnect();
    m_retryAt = std::chrono::steady_clock::now() + m_timeouts.retry;
    if (!m_reportedDown)
        notify(RedisNoticeKind::Unreachable);
    m_reportedDown = true;
}

void RedisConnection::notify(RedisNoticeKind kind, const std::string &detail) const
{
    if (m_noticeHook)
        m_noticeHook(m_endpoint, {kind, detail});
}

void RedisConnection::noteCause(RedisNoticeKind kind, const std::string &detail, bool down)
{
    const std::string which = kind == RedisNoticeKind::CommandRefused ? detail : std::string();
    if (m_reportedCauses.insert({kind, which}).second)
        notify(kind, detail);
    if (down)
        m_reportedDown = true;
}

void RedisConnection::noteReplies(const std::vector<RedisReply> &replies)
{
    for (const RedisReply &reply : replies) {
        noteReply(reply.get());
        // A script that writes for many answers each one in its array.
        if (reply && reply->type == REDIS_REPLY_ARRAY) {
            for (std::size_t i = 0; i < reply->elements; ++i)
                noteReply(reply->element[i]);
        }
    }
}

void RedisConnection::noteReply(const redisReply *reply)
{
    if (!reply || reply->type != REDIS_REPLY_ERROR)
        return;
    if (isErrorCode(reply, "LOADING"))
        noteCause(RedisNoticeKind::Loading, {}, true);
    else if (isErrorCode(reply, "OOM"))
        noteCause(RedisNoticeKind::OutOfMemory, {}, false);
    else if (isErrorCode(reply, "NOPERM") && std::strstr(reply->str, " keys "))
        noteCause(RedisNoticeKind::KeysRefused, {}, false);
    else if (isErrorCode(reply, "NOPERM"))
        noteCause(RedisNoticeKind::CommandRefused, refusedCommand(reply), false);
}

RedisConnection::Result RedisConnection::transact(
    const std::vector<RedisArguments> &commands, Deadline deadline, std::vector<RedisReply> *replies)
{
    replies->clear();
    m_output.clear();
    for (const RedisArguments &arguments : commands)
        appendCommand(&m_output, arguments);
    if (const Result sent = writeAll(m_output, deadline); sent != Result::Done)
        return sent;
    return receive(commands.size(), deadline, replies);
}

RedisConnection::Result RedisConnection::waitFor(short events, Deadline deadline)
{
    for (;;) {
        pollfd polled {m_context->fd, events, 0};
        const int ready = ::poll(&polled, 1, millisecondsUntil(deadline));
        if (ready > 0)
            return Result::Done; // a hang-up or an error shows in the read or write
        if (ready == 0)
            return Result::TimedOut;
        if (errno != EINTR)
            return Result::Closed;
    }
}

// The socket is used with poll() and without socket timeouts, so that an
// exchange costs no system call beyond its write, wait and read; writes
// never raise SIGPIPE, which would end the host process.
RedisConnection::Result RedisConnection::writeAll(const std::string &bytes, Deadline deadline)
{
    m_usedAt = std::chrono::steady_clock::now();
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n
            = ::send(m_context->fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return Result::Closed;
        if (const Result ready = waitFor(POLLOUT, deadline); ready != Result::Done)
            return ready;
    }
    return Result::Done;
}

RedisConnection::Result RedisConnection::readMore(Deadline deadline)
{
    char buffer[16 * 1024];
    for (;;) {
        if (const Result ready = waitFor(POLLIN, deadline); ready != Result::Done)
            return ready;
        const ssize_t n = ::recv(m_context->fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            return redisReaderFeed(m_context->reader, buffer, static_cast<std::size_t>(n)) == REDIS_OK
                ? Result::Done
                : Result::Closed;
        if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            return Result::Closed;
    }
}

RedisConnection::Result RedisConnection::receive(
    std::size_t count, Deadline deadline, std::vector<RedisReply> *replies)
{
    replies->reserve(count);
    while (replies->size() < count) {
        void *reply = nullptr;
        // A reply already read costs no system call.
        if (redisGetReplyFromReader(m_context, &reply) != REDIS_OK)
            return Result::Closed;
        if (reply) {
            replies->emplace_back(static_cast<redisReply *>(reply));
            continue;
        }
        if (const Result read = readMore(deadline); read != Result::Done)
            return read;
    }
    m_usedAt = std::chrono::steady_clock::now();
    return Result::Done;
}

std::vector<RedisReply> RedisConnection::exchange(
    const std::vector<RedisArguments> &commands, Deadline deadline)
{
    for (int attempt = 0; attempt < kClosedAttempts; ++attempt) {
        // A caller out of time sends nothing: that says nothing of Redis.
        if (std::chrono::steady_clock::now() >= deadline || !ensureConnected(deadline))
            return {};
        std::vector<RedisReply> replies;
        switch (transact(commands, deadline, &replies)) {
        case Result::Done:
            noteReplies(replies);
            return replies;
        case Result::Closed:
            // Whatever it reached of Redis is harmless to repeat.
            disconnect();
            continue;
        case Result::TimedOut:
            noteUnreachable();
            return {};
        }
    }
    return {};
}

RedisReply RedisConnection::perform(const RedisRequest &request, Deadline deadline, bool asking)
{
    if (!request.script()) {
        if (!asking) {
            std::vector<RedisReply> replies = exchange({request.arguments()}, deadline);
            return replies.empty() ? nullptr : std::move(replies.front());
        }
        std::vector<RedisReply> replies = exchange({{"ASKING"}, request.arguments()}, deadline);
        return replies.size() == 2 ? std::move(replies[1]) : nullptr;
    }
    if (!request.effectBy())
        return runScript(*request.script(), request.keys(), request.arguments(), deadline, asking);
    // Connected first, so that the time is on this connection's Redis's clock.
    if (!ensureConnected(deadline))
        return nullptr;
    RedisArguments timed {std::to_string(redisTimeAt(*request.effectBy()))};
    timed.insert(timed.end(), request.arguments().begin(), request.arguments().end());
    return runScript(*request.script(), request.keys(), timed, deadline, asking);
}

std::vector<RedisReply> RedisConnection::performAll(
    const std::vector<RedisArguments> &commands, Deadline deadline)
{
    return exchange(commands, deadline);
}

RedisReply RedisConnection::runScript(const RedisScript &script, const RedisArguments &keys,
    const RedisArguments &arguments, Deadline deadline, bool asking)
{
    RedisArguments tail {std::to_string(keys.size())};
    tail.insert(tail.end(), keys.begin(), keys.end());
    tail.insert(tail.end(), arguments.begin(), arguments.end());
    // A restarted Redis has forgotten the scripts: loaded again, in the same
    // round trip as the script runs.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto known = m_digests.find(&script);
        if (known == m_digests.end()) {
            RedisArguments eval {"EVAL", script.source};
            eval.insert(eval.end(), tail.begin(), tail.end());
            std::vector<RedisArguments> commands {{"SCRIPT", "LOAD", script.source}};
            if (asking)
                commands.push_back({"ASKING"});
            commands.push_back(std::move(eval));
            std::vector<RedisReply> replies = exchange(commands, deadline);
            if (replies.size() != commands.size())
                return nullptr;
            if (!isError(replies[0]))
                m_digests[&script] = stringOf(replies[0].get());
            return std::move(replies.back());
        }
        RedisArguments evalsha {"EVALSHA", known->second};
        evalsha.insert(evalsha.end(), tail.begin(), tail.end());
        RedisReply reply;
        if (asking) {
            std::vector<RedisReply> replies = exchange({{"ASKING"}, evalsha}, deadline);
            if (replies.size() == 2)
                reply = std::move(replies[1]);
        } else {
            reply = run(evalsha, deadline);
        }
        if (!isErrorCode(reply.get(), "NOSCRIPT"))
            return reply;
        m_digests.erase(&script);
    }
    return nullptr;
}

std::vector<RedisReply> RedisConnection::performEach(const RedisScript &script,
    const std::vector<const ScriptCall *> &calls, const RedisArguments &arguments, Deadline effectBy,
    Deadline deadline)
{
    if (calls.empty() || !ensureConnected(deadline))
        return {};
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_digests.find(&script) == m_digests.end()) {
            const RedisReply loaded = run({"SCRIPT", "LOAD", script.source}, deadline);
            if (isError(loaded))
                return {};
            m_digests[&script] = stringOf(loaded.get());
        }
        // What every command shares, formatted once.
        std::string shared;
        appendArgument(&shared, std::to_string(redisTimeAt(effectBy)));
        for (const std::string &argument : arguments)
            appendArgument(&shared, argument);
        std::vector<RedisReply> replies;
        for (int closed = 0; closed < kClosedAttempts; ++closed) {
            if (std::chrono::steady_clock::now() >= deadline || !ensureConnected(deadline))
                return {};
            const Result result
                = transactEach(m_digests[&script], calls, shared, arguments.size() + 1, deadline, &replies);
            if (result == Result::Done)
                break;
            replies.clear();
            if (result == Result::TimedOut) {
                noteUnreachable();
                return {};
            }
            disconnect(); // harmless to repeat: the writes are marked
        }
        noteReplies(replies);
        const bool unknown = std::any_of(replies.begin(), replies.end(),
            [](const RedisReply &reply) { return isErrorCode(reply.get(), "NOSCRIPT"); });
        if (!unknown)
            return replies;
        m_digests.erase(&script);
    }
    return {};
}

RedisConnection::Result RedisConnection::transactEach(const std::string &digest,
    const std::vector<const ScriptCall *> &calls, const std::string &shared, std::size_t sharedCount,
    Deadline deadline, std::vector<RedisReply> *replies)
{
    // Large enough for few writes, small enough that Redis works on the
    // first commands while the rest are being built.
    constexpr std::size_t kWriteChunk = 64 * 1024;
    std::string &chunk = m_output;
    chunk.clear();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const ScriptCall &call = *calls[i];
        appendCommandHeader(&chunk, 3 + call.keys.size() + sharedCount + call.arguments.size());
        appendArgument(&chunk, "EVALSHA");
        appendArgument(&chunk, digest);
        appendArgument(&chunk, std::to_string(call.keys.size()));
        for (const std::string &key : call.keys)
            appendArgument(&chunk, key);
        chunk += shared;
        for (const std::string &argument : call.arguments)
            appendArgument(&chunk, argument);
        if (chunk.size() < kWriteChunk && i + 1 < calls.size())
            continue;
        if (const Result sent = writeAll(chunk, deadline); sent != Result::Done)
            return sent;
        chunk.clear();
    }
    return receive(calls.size(), deadline, replies);
}

} // namespace timemu
