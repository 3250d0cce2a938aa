#include "redis/redis_connection.h"

#include <hiredis/hiredis.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstdio>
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

// A write to a connection that Redis (or interrupt()) has closed raises
// SIGPIPE, which would end the host process. The emulator must not change the
// host's signal handling, so it blocks the signal on the writing thread for
// the exchange and takes back any SIGPIPE that the exchange raised.
class SigpipeBlock
{
public:
    SigpipeBlock()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
    }
    ~SigpipeBlock()
    {
        if (!m_wasPending) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                const timespec now {0, 0};
                sigtimedwait(&m_pipe, nullptr, &now);
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    SigpipeBlock(const SigpipeBlock &) = delete;
    SigpipeBlock &operator=(const SigpipeBlock &) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_previous;
    bool m_wasPending = false;
};

bool isNoScript(const redisReply *reply)
{
    return reply && reply->type == REDIS_REPLY_ERROR && std::strncmp(reply->str, "NOSCRIPT", 8) == 0;
}

} // namespace

void RedisReplyDeleter::operator()(redisReply *reply) const
{
    freeReplyObject(reply);
}

bool isError(const RedisReply &reply)
{
    return !reply || reply->type == REDIS_REPLY_ERROR;
}

long long integerOf(const redisReply *reply, long long otherwise)
{
    return reply && reply->type == REDIS_REPLY_INTEGER ? reply->integer : otherwise;
}

std::string stringOf(const redisReply *reply)
{
    if (!reply || (reply->type != REDIS_REPLY_STRING && reply->type != REDIS_REPLY_STATUS))
        return {};
    return std::string(reply->str, reply->len);
}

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

bool RedisConnection::ensureConnected()
{
    if (m_context)
        return true;
    {
        std::lock_guard<std::mutex> lock(m_interruptMutex);
        if (m_interrupted)
            return false;
    }
    if (std::chrono::steady_clock::now() < m_retryAt)
        return false;
    if (connect()) {
        if (m_reportsState && m_reportedDown)
            std::fprintf(
                stderr, "libtim emulator: the shared service at %s is back\n", m_endpoint.shown().c_str());
        m_reportedDown = false;
        return true;
    }
    noteFailure();
    return false;
}

bool RedisConnection::connect()
{
    const timeval connectTimeout = toTimeval(m_timeouts.connect);
    redisContext *context = m_endpoint.socketPath.empty()
        ? redisConnectWithTimeout(m_endpoint.host.c_str(), m_endpoint.port, connectTimeout)
        : redisConnectUnixWithTimeout(m_endpoint.socketPath.c_str(), connectTimeout);
    if (!context)
        return false;
    if (context->err) {
        redisFree(context);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_interruptMutex);
        if (m_interrupted) {
            redisFree(context);
            return false;
        }
        m_context = context;
    }
    setCommandTimeout(m_timeouts.command);
    m_digests.clear();
    // The password goes only into this command, which nothing records.
    if (!m_endpoint.password.empty()) {
        RedisReply auth = m_endpoint.user.empty() ? exchange({"AUTH", m_endpoint.password})
                                                  : exchange({"AUTH", m_endpoint.user, m_endpoint.password});
        if (isError(auth)) {
            disconnect();
            return false;
        }
    }
    if (m_endpoint.database != 0 && isError(exchange({"SELECT", std::to_string(m_endpoint.database)}))) {
        disconnect();
        return false;
    }
    if (m_connectHook && !m_connectHook(*this)) {
        disconnect();
        return false;
    }
    return m_context != nullptr;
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
    m_queuedBytes = 0;
}

void RedisConnection::setCommandTimeout(std::chrono::milliseconds timeout)
{
    if (m_context)
        redisSetTimeout(m_context, toTimeval(timeout));
}

void RedisConnection::noteFailure()
{
    disconnect();
    m_retryAt = std::chrono::steady_clock::now() + m_timeouts.retry;
    if (m_reportsState && !m_reportedDown) {
        std::fprintf(stderr,
            "libtim emulator: the shared service at %s is unreachable; requests fail with 70015\n",
            m_endpoint.shown().c_str());
    }
    m_reportedDown = true;
}

RedisReply RedisConnection::exchange(const RedisArguments &arguments)
{
    if (!m_context)
        return nullptr;
    std::vector<const char *> argv;
    std::vector<size_t> lengths;
    argv.reserve(arguments.size());
    lengths.reserve(arguments.size());
    for (const std::string &argument : arguments) {
        argv.push_back(argument.data());
        lengths.push_back(argument.size());
    }
    const SigpipeBlock sigpipeBlock;
    void *reply = redisCommandArgv(m_context, static_cast<int>(argv.size()), argv.data(), lengths.data());
    if (!reply) {
        noteFailure();
        return nullptr;
    }
    return RedisReply(static_cast<redisReply *>(reply));
}

RedisReply RedisConnection::run(const RedisArguments &arguments)
{
    if (!ensureConnected())
        return nullptr;
    return exchange(arguments);
}

RedisReply RedisConnection::runBlocking(const RedisArguments &arguments, std::chrono::milliseconds block)
{
    if (!ensureConnected())
        return nullptr;
    setCommandTimeout(m_timeouts.command + block);
    RedisReply reply = exchange(arguments);
    setCommandTimeout(m_timeouts.command);
    return reply;
}

std::vector<RedisReply> RedisConnection::pipeline(const std::vector<RedisArguments> &commands)
{
    if (commands.empty() || !ensureConnected())
        return {};
    const SigpipeBlock sigpipeBlock;
    for (const RedisArguments &arguments : commands) {
        std::vector<const char *> argv;
        std::vector<size_t> lengths;
        for (const std::string &argument : arguments) {
            argv.push_back(argument.data());
            lengths.push_back(argument.size());
        }
        if (redisAppendCommandArgv(m_context, static_cast<int>(argv.size()), argv.data(), lengths.data())
            != REDIS_OK) {
            noteFailure();
            return {};
        }
    }
    std::vector<RedisReply> replies;
    replies.reserve(commands.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
        void *reply = nullptr;
        if (redisGetReply(m_context, &reply) != REDIS_OK || !reply) {
            noteFailure();
            return {};
        }
        replies.emplace_back(static_cast<redisReply *>(reply));
    }
    return replies;
}

bool RedisConnection::ready()
{
    return ensureConnected();
}

bool RedisConnection::send(std::string_view formatted)
{
    // Large enough for few writes, small enough that Redis starts on the
    // batch while the rest is being built.
    constexpr std::size_t kWriteChunk = 64 * 1024;
    if (!m_context)
        return false;
    if (redisAppendFormattedCommand(m_context, formatted.data(), formatted.size()) != REDIS_OK) {
        noteFailure();
        return false;
    }
    m_queuedBytes += formatted.size();
    return m_queuedBytes < kWriteChunk || flush();
}

bool RedisConnection::flush()
{
    if (!m_context)
        return false;
    const SigpipeBlock sigpipeBlock;
    int done = 0;
    while (!done) {
        if (redisBufferWrite(m_context, &done) != REDIS_OK) {
            noteFailure();
            return false;
        }
    }
    m_queuedBytes = 0;
    return true;
}

RedisReply RedisConnection::receive()
{
    if (!m_context)
        return nullptr;
    void *reply = nullptr;
    if (redisGetReply(m_context, &reply) != REDIS_OK || !reply) {
        noteFailure();
        return nullptr;
    }
    return RedisReply(static_cast<redisReply *>(reply));
}

RedisReply RedisConnection::script(
    const RedisScript &script, const RedisArguments &keys, const RedisArguments &arguments)
{
    if (!ensureConnected())
        return nullptr;
    // A restarted Redis has forgotten the scripts: load again once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string &digest = m_digests[script.source];
        if (digest.empty()) {
            RedisReply loaded = exchange({"SCRIPT", "LOAD", script.source});
            if (isError(loaded))
                return loaded;
            digest = stringOf(loaded.get());
        }
        RedisArguments command {"EVALSHA", digest, std::to_string(keys.size())};
        command.insert(command.end(), keys.begin(), keys.end());
        command.insert(command.end(), arguments.begin(), arguments.end());
        RedisReply reply = exchange(command);
        if (!isNoScript(reply.get()))
            return reply;
        m_digests.erase(script.source);
    }
    return nullptr;
}

} // namespace timemu
