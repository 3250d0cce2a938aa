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

// Put before a script that rides with a new connection's handshake, whose
// policy check answers only after it: a Redis that may evict runs none of
// it, so that a request it refuses has had no effect. A user whom the ACL
// denies INFO leaves the policy unchecked, as CONFIG GET does.
constexpr char kEvictionGate[] = R"lua(
local asked, info = pcall(redis.call, 'INFO', 'memory')
local policy = asked and string.match(info, 'maxmemory_policy:(%S+)')
if policy and policy ~= 'noeviction' then
    return redis.error_reply('EVICTING ' .. policy)
end
)lua";

// An exchange that sends at most this much measures the link's round trip.
constexpr std::size_t kRoundTripBytes = 64 * 1024;

// A closed connection is met again at most this often per command, so that
// a Redis that closes every new connection does not keep it going round.
constexpr int kClosedAttempts = 3;

} // namespace

RedisConnection::RedisConnection(RedisEndpoint endpoint, Timeouts timeouts)
    : m_endpoint(std::move(endpoint))
    , m_timeouts(timeouts)
    // Redis has not told its clock yet: the wall clock stands in for it.
    , m_redisTimeAtSync(std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::system_clock::now().time_since_epoch())
                            .count())
    , m_sync(std::chrono::steady_clock::now())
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
    return std::chrono::steady_clock::now() + m_timeouts.command;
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
    return attempt == Attempt::Connected;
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
    m_shaken = false; // the handshake goes with the first exchange
    return authenticate(deadline);
}

RedisConnection::Attempt RedisConnection::authenticate(Deadline deadline)
{
    // A round trip of its own: after a refused AUTH, Redis would run what
    // follows as its default user.
    if (m_endpoint.password.empty())
        return Attempt::Connected;
    // The password goes only into this command, which nothing records.
    std::string command;
    appendCommand(&command,
        m_endpoint.user.empty() ? RedisArguments {"AUTH", m_endpoint.password}
                                : RedisArguments {"AUTH", m_endpoint.user, m_endpoint.password});
    std::vector<RedisReply> replies;
    Result result = writeAll(command, deadline);
    if (result == Result::Done)
        result = receive(1, deadline, &replies);
    if (result == Result::Closed) {
        disconnect();
        return Attempt::Closed;
    }
    if (result == Result::TimedOut) {
        noteUnreachable();
        return Attempt::Failed;
    }
    if (const redisReply *auth = replies.front().get(); auth->type == REDIS_REPLY_ERROR) {
        noteCause(RedisNoticeKind::AuthenticationRefused, std::string(auth->str, auth->len), true);
        refuseConnection();
        return Attempt::Failed;
    }
    return Attempt::Connected;
}

std::vector<RedisArguments> RedisConnection::handshakeCommands() const
{
    std::vector<RedisArguments> commands;
    if (m_endpoint.database != 0)
        commands.push_back({"SELECT", std::to_string(m_endpoint.database)});
    commands.push_back({"TIME"});
    commands.push_back({"CONFIG", "GET", "maxmemory-policy"});
    commands.push_back({"ROLE"});
    if (m_connectHook.commands) {
        const std::vector<RedisArguments> hooked = m_connectHook.commands();
        commands.insert(commands.end(), hooked.begin(), hooked.end());
    }
    return commands;
}

bool RedisConnection::acceptHandshake(std::vector<RedisReply> replies, Deadline receivedAt)
{
    std::size_t next = 0;
    if (m_endpoint.database != 0) {
        const redisReply *select = replies[next++].get();
        if (select->type == REDIS_REPLY_ERROR) {
            noteCause(RedisNoticeKind::DatabaseRefused, std::string(select->str, select->len), true);
            return false;
        }
    }
    const redisReply *time = replies[next++].get();
    if (time->type != REDIS_REPLY_ARRAY || time->elements != 2) {
        noteReplies(replies);
        if (!isErrorCode(time, "LOADING"))
            noteCause(RedisNoticeKind::TimeRefused, time->str ? time->str : "", true);
        return false;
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
    next += 2;
    if (policy->type == REDIS_REPLY_ARRAY && policy->elements == 2) {
        const std::string name = stringOf(policy->element[1]);
        if (name != "noeviction" && !m_endpoint.acceptsEviction) {
            noteCause(RedisNoticeKind::MayEvict, name, true);
            return false;
        }
    } else if (isErrorCode(policy, "NOPERM")) {
        noteCause(RedisNoticeKind::PolicyUnchecked, {}, false);
    }
    if (m_connectHook.accept
        && !m_connectHook.accept(std::vector<RedisReply>(
            std::make_move_iterator(replies.begin() + next), std::make_move_iterator(replies.end()))))
        return false;
    if (m_reportedDown) {
        notify(RedisNoticeKind::Back);
        // Each cause is named again when it comes again after an outage.
        m_reportedCauses.clear();
    }
    m_reportedDown = false;
    return true;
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

void RedisConnection::refuseConnection()
{
    disconnect();
    m_retryAt = std::chrono::steady_clock::now() + m_timeouts.retry;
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
    m_output.clear();
    for (const RedisArguments &arguments : commands)
        appendCommand(&m_output, gated(arguments));
    return roundTrip(
        [&](std::size_t *sent) {
            *sent = m_output.size();
            return writeAll(m_output, deadline);
        },
        commands.size(), deadline, replies);
}

bool RedisConnection::gating() const
{
    return !m_shaken && !m_endpoint.acceptsEviction;
}

RedisArguments RedisConnection::gated(const RedisArguments &command) const
{
    if (!gating() || command.size() < 2 || command[0] != "EVAL")
        return command;
    RedisArguments gatedCommand = command;
    gatedCommand[1] = kEvictionGate + command[1];
    return gatedCommand;
}

RedisConnection::Result RedisConnection::roundTrip(
    const Sender &send, std::size_t count, Deadline deadline, std::vector<RedisReply> *replies)
{
    replies->clear();
    const Deadline sentAt = std::chrono::steady_clock::now();
    std::size_t owed = 0;
    Result result = Result::Done;
    if (!m_shaken) {
        std::string handshake;
        const std::vector<RedisArguments> commands = handshakeCommands();
        for (const RedisArguments &arguments : commands)
            appendCommand(&handshake, gated(arguments));
        owed = commands.size();
        result = writeAll(handshake, deadline);
    }
    std::size_t sent = 0;
    if (result == Result::Done)
        result = send(&sent);
    if (result == Result::Done)
        result = receive(owed + count, deadline, replies);
    if (result == Result::TimedOut)
        noteTimedOut(sentAt, deadline);
    if (result != Result::Done)
        return result;
    const Deadline receivedAt = std::chrono::steady_clock::now();
    // The link's own time, not that of bytes in bulk.
    if (sent <= kRoundTripBytes)
        m_roundTrip = receivedAt - sentAt;
    if (owed > 0) {
        std::vector<RedisReply> handshake(
            std::make_move_iterator(replies->begin()), std::make_move_iterator(replies->begin() + owed));
        replies->erase(replies->begin(), replies->begin() + owed);
        if (!acceptHandshake(std::move(handshake), receivedAt)) {
            replies->clear();
            return Result::Refused;
        }
        m_shaken = true;
    }
    return Result::Done;
}

void RedisConnection::noteTimedOut(Deadline sentAt, Deadline deadline)
{
    // Replies that came back, only slower than this command could wait: the
    // link is too slow for it, Redis is there.
    if (m_shaken && m_roundTrip > deadline - sentAt) {
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(m_roundTrip).count();
        disconnect(); // its reply is still on the way
        noteCause(RedisNoticeKind::TooSlow, std::to_string(took), false);
        return;
    }
    noteUnreachable();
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
            return {};
        case Result::Refused:
            refuseConnection();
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
                = transactEach(script, calls, shared, arguments.size() + 1, deadline, &replies);
            if (result == Result::Done)
                break;
            replies.clear();
            if (result == Result::TimedOut)
                return {};
            if (result == Result::Refused) {
                refuseConnection();
                return {};
            }
            disconnect(); // harmless to repeat: the writes are marked
        }
        if (replies.empty())
            return {};
        noteReplies(replies);
        const bool unknown = std::any_of(replies.begin(), replies.end(),
            [](const RedisReply &reply) { return isErrorCode(reply.get(), "NOSCRIPT"); });
        if (!unknown)
            return replies;
        m_digests.erase(&script);
    }
    return {};
}

RedisConnection::Result RedisConnection::transactEach(const RedisScript &script,
    const std::vector<const ScriptCall *> &calls, const std::string &shared, std::size_t sharedCount,
    Deadline deadline, std::vector<RedisReply> *replies)
{
    const auto known = m_digests.find(&script);
    const bool loading = known == m_digests.end();
    // By its source, checked when it goes before the policy's answer.
    const std::string source = gating() ? kEvictionGate + script.source : script.source;
    const auto send = [&](std::size_t *sent) {
        // Large enough for few writes, small enough that Redis works on the
        // first commands while the rest are being built.
        constexpr std::size_t kWriteChunk = 64 * 1024;
        std::string &chunk = m_output;
        chunk.clear();
        if (loading)
            appendCommand(&chunk, {"SCRIPT", "LOAD", script.source});
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const ScriptCall &call = *calls[i];
            appendCommandHeader(&chunk, 3 + call.keys.size() + sharedCount + call.arguments.size());
            appendArgument(&chunk, loading ? "EVAL" : "EVALSHA");
            appendArgument(&chunk, loading ? source : known->second);
            appendArgument(&chunk, std::to_string(call.keys.size()));
            for (const std::string &key : call.keys)
                appendArgument(&chunk, key);
            chunk += shared;
            for (const std::string &argument : call.arguments)
                appendArgument(&chunk, argument);
            if (chunk.size() < kWriteChunk && i + 1 < calls.size())
                continue;
            *sent += chunk.size();
            if (const Result written = writeAll(chunk, deadline); written != Result::Done)
                return written;
            chunk.clear();
        }
        return Result::Done;
    };
    const Result result = roundTrip(send, calls.size() + (loading ? 1 : 0), deadline, replies);
    if (result != Result::Done || !loading)
        return result;
    if (!isError(replies->front()))
        m_digests[&script] = stringOf(replies->front().get());
    replies->erase(replies->begin());
    return result;
}

} // namespace timemu
