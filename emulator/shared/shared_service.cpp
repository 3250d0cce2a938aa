#include "shared/shared_service.h"

#include "redis/shared_files.h"
#include "redis/shared_message.h"
#include "redis/shared_namespace.h"
#include "redis/shared_routes.h"
#include "redis/shared_scripts.h"

#include <hiredis/hiredis.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace timemu {

namespace {

Service::Answer failure(int32_t code)
{
    return {Outcome::failed(code, codeDescription(code)), {}, 0};
}

Service::Answer success()
{
    return {Outcome::succeeded(), {}, 0};
}

Service::Answer unavailable()
{
    return failure(kCodeServiceUnavailable);
}

std::string newToken()
{
    std::random_device device;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 4; ++i) {
        const uint32_t bits = device();
        for (int shift = 0; shift < 32; shift += 4)
            token.push_back(kHex[(bits >> shift) & 0xf]);
    }
    return token;
}

std::string hostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

SharedSession newSession(const std::string &user, uint64_t number)
{
    using namespace std::chrono;
    SharedSession session;
    session.user = user;
    session.token = newToken();
    session.number = number;
    session.since
        = std::to_string(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    session.host = hostName();
    session.pid = std::to_string(getpid());
    return session;
}

// QUORVEL_EMULATOR_REPLICAS: how many replicas must have a message before
// its send succeeds; unset, 1 on a master with replicas.
std::optional<int> replicasFromEnvironment()
{
    const char *text = std::getenv("QUORVEL_EMULATOR_REPLICAS");
    if (!text || !*text)
        return std::nullopt;
    char *end = nullptr;
    const long replicas = std::strtol(text, &end, 10);
    if (*end != '\0' || replicas < 0 || replicas > 64) {
        std::fprintf(stderr,
            "libtim emulator: ignoring \"%s\" in QUORVEL_EMULATOR_REPLICAS: expected a number from 0 to 64\n",
            text);
        return std::nullopt;
    }
    return static_cast<int>(replicas);
}

bool allWritten(const std::vector<RedisReply> &replies, std::size_t count)
{
    if (replies.size() != count)
        return false;
    for (const RedisReply &reply : replies) {
        if (isError(reply))
            return false;
    }
    return true;
}

} // namespace

SharedService::SharedService(const RedisEndpoint &endpoint, const std::string &nameSpace, Listener &listener)
    : m_endpoint(endpoint)
    , m_keys(nameSpace)
    , m_listener(listener)
    , m_fileLimits(FileLimits::fromEnvironment())
    , m_commands(endpoint, RedisConnection::Timeouts {})
{
    m_commands.setReportsState(true);
    m_commands.setReplicasToWait(replicasFromEnvironment());
    // A fresh namespace, or one that a restarted Redis lost, gets its
    // starting state on the first connection.
    m_commands.setConnectHook(
        [this](RedisConnection &connection) { return seedNameSpaceOnConnect(connection, m_keys); });
    m_events = std::make_shared<EventStream>(endpoint, m_keys.events());
    m_settingsWatcher = std::make_unique<SettingsWatcher>(endpoint, m_keys.control(),
        [this](const ControlFields &fields) { m_listener.settingsChanged(*this, fields); });
}

SharedService::~SharedService()
{
    // Only this process's part ends: the session stays in Redis, as it does
    // when a process dies, until a log-in replaces it.
    replaceSession(std::nullopt, {});
}

std::optional<SharedSession> SharedService::currentSession() const
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    return m_session;
}

std::optional<std::string> SharedService::user() const
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    if (!m_session)
        return std::nullopt;
    return m_session->user;
}

uint64_t SharedService::session() const
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    return m_session ? m_session->number : 0;
}

void SharedService::replaceSession(std::optional<SharedSession> next, const std::string &noticesFrom)
{
    std::unique_ptr<SharedInbox> previous;
    {
        std::lock_guard<std::mutex> lock(m_sessionMutex);
        previous = std::move(m_inbox);
        m_session = next;
        m_replacing = 0;
    }
    previous.reset(); // joins its thread, which may be waiting for m_sessionMutex
    if (!next)
        return;
    auto inbox = std::make_unique<SharedInbox>(m_endpoint, m_keys, *next, noticesFrom, m_listener,
        [this](uint64_t number) { return endedElsewhere(number); });
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    if (m_session && m_session->number == next->number)
        m_inbox = std::move(inbox);
}

bool SharedService::endedElsewhere(uint64_t number)
{
    std::string user;
    {
        std::lock_guard<std::mutex> lock(m_sessionMutex);
        if (number == m_replacing)
            return false; // this process's own new log-in; its inbox takes over
        if (!m_session || m_session->number != number)
            return true;
        user = m_session->user;
        m_session.reset();
    }
    m_listener.endedElsewhere(number, user);
    return true;
}

void SharedService::endSession()
{
    const std::optional<SharedSession> ending = currentSession();
    replaceSession(std::nullopt, {});
    if (ending) {
        std::lock_guard<std::mutex> lock(m_commandMutex);
        m_commands.script(scripts::kLogOut, {m_keys.session(ending->user)}, {ending->token});
    }
}

bool SharedService::forceOffline()
{
    const std::optional<SharedSession> current = currentSession();
    if (!current)
        return false;
    std::lock_guard<std::mutex> lock(m_commandMutex);
    RedisReply reply = m_commands.script(
        scripts::kKick, {m_keys.session(current->user), m_keys.notices(current->user)}, {});
    // The notice comes back through the inbox, as from a log-in elsewhere.
    return !isError(reply) && integerOf(reply.get()) == 1;
}

void SharedService::acknowledge(const Inbound &delivery)
{
    const std::optional<SharedSession> current = currentSession();
    if (!current || current->number != delivery.session || delivery.receipts.empty())
        return;
    RedisArguments command {"XDEL", m_keys.inbox(current->user)};
    command.insert(command.end(), delivery.receipts.begin(), delivery.receipts.end());
    std::lock_guard<std::mutex> lock(m_commandMutex);
    // Unacknowledged, the batch comes again at the next log-in.
    m_commands.run(command);
}

void SharedService::reset()
{
    endSession();
    std::lock_guard<std::mutex> lock(m_commandMutex);
    if (!resetNameSpace(m_commands, m_keys)) {
        std::fprintf(stderr,
            "libtim emulator: reset could not empty the namespace \"%s\": %s is unreachable\n",
            m_keys.nameSpace().c_str(), m_endpoint.shown().c_str());
    }
}

Service::Answer SharedService::answer(const ServiceCall &call)
{
    const bool needsSession = !std::holds_alternative<LoginCall>(call);
    if (needsSession && !currentSession())
        return failure(kCodeNotLoggedIn);
    std::lock_guard<std::mutex> lock(m_commandMutex);
    Answer answer = std::visit([this](const auto &c) { return handle(c); }, call);
    answer.session = session();
    return answer;
}

Service::Answer SharedService::handle(const LoginCall &call)
{
    if (call.identifier.empty() || call.signature.empty())
        return failure(kCodeBadCredentials);
    const std::optional<SharedSession> previous = currentSession();
    {
        std::lock_guard<std::mutex> lock(m_sessionMutex);
        m_replacing = previous ? previous->number : 0;
    }
    const SharedSession next = newSession(call.identifier, newSessionNumber());
    RedisReply reply
        = m_commands.script(scripts::kLogIn, {m_keys.session(next.user), m_keys.notices(next.user)},
            {next.token, next.since, next.host, next.pid});
    if (isError(reply) || reply->type != REDIS_REPLY_STRING) {
        std::lock_guard<std::mutex> lock(m_sessionMutex);
        m_replacing = 0;
        return unavailable();
    }
    // A log-in while logged in replaces the session: the other account's ends.
    if (previous && previous->user != next.user)
        m_commands.script(scripts::kLogOut, {m_keys.session(previous->user)}, {previous->token});
    replaceSession(next, stringOf(reply.get()));
    return success();
}

Service::Answer SharedService::handle(const LogoutCall &)
{
    const std::optional<SharedSession> current = currentSession();
    if (!current)
        return failure(kCodeNotLoggedIn);
    if (isError(m_commands.script(scripts::kLogOut, {m_keys.session(current->user)}, {current->token})))
        return unavailable();
    replaceSession(std::nullopt, {});
    return success();
}

Service::Answer SharedService::handle(const SendCall &call)
{
    const std::optional<SharedSession> current = currentSession();
    if (!current)
        return failure(kCodeNotLoggedIn);
    if (!call.valid)
        return failure(kCodeInvalidRequest);
    if (call.elements.empty())
        return failure(kCodeEmptyMessage);
    for (const SentElement &sent : call.elements) {
        if (sent.type == kElemFile && sent.fileError != 0)
            return failure(sent.fileError);
    }
    switch (call.conversationType) {
    case kCnvC2C:
        return sendToPeer(current->user, call);
    case kCnvGroup:
        return sendToGroup(current->user, call);
    }
    return failure(kCodeInvalidRequest);
}

std::optional<Service::Answer> SharedService::storeMessage(const SendCall &call, Delivery *message)
{
    for (const SentElement &sent : call.elements) {
        DeliveredElement element {sent.type, sent.content, nullptr, {}};
        if (sent.type == kElemFile) {
            if (sent.file->size() > m_fileLimits.maxBytes)
                return failure(kCodeFileTooLarge);
            const FileContent::Bytes bytes = sent.file->load();
            if (bytes.code != 0)
                return failure(bytes.code);
            const StoredFile stored = storeFile(m_commands, m_keys, {bytes.data, bytes.size}, m_fileLimits);
            if (stored.code != 0)
                return failure(stored.code);
            element.storedFile = stored.id;
        }
        message->elements.push_back(std::move(element));
    }
    return std::nullopt;
}

Service::Answer SharedService::sendToPeer(const std::string &user, const SendCall &call)
{
    const std::string &peer = call.peer;
    if (peer.empty())
        return failure(kCodeEmptyIdentifier);
    // Now or at the receiver's next log-in.
    const PeerRoute route = peerRoute(user, peer);
    Delivery message {route.peer, kCnvC2C, {}};
    if (std::optional<Answer> failed = storeMessage(call, &message))
        return *failed;
    const std::string inbox = m_keys.inbox(route.receiver);
    RedisRouter::Batch batch(m_commands, true);
    batch.add(inbox, formattedEntry(inbox, formattedFields(message)));
    return allWritten(batch.finish(), 1) ? success() : unavailable();
}

Service::Answer SharedService::sendToGroup(const std::string &user, const SendCall &call)
{
    const std::string &groupId = call.peer;
    RedisReply reply
        = m_commands.script(scripts::kGroupMembers, {m_keys.group(groupId), m_keys.members(groupId)}, {user});
    if (isError(reply) || reply->type != REDIS_REPLY_ARRAY || reply->elements == 0)
        return unavailable();
    if (const long long code = integerOf(reply->element[0]); code != 0)
        return failure(static_cast<int32_t>(code));
    // Files are stored once, for every member.
    Delivery message {groupId, kCnvGroup, {}};
    if (std::optional<Answer> failed = storeMessage(call, &message))
        return *failed;
    std::vector<std::string> members;
    for (std::size_t i = 1; i < reply->elements; ++i)
        members.push_back(stringOf(reply->element[i]));
    // The fields once for every member; each node's part goes out while
    // the rest is being built.
    const FormattedFields fields = formattedFields(message);
    RedisRouter::Batch batch(m_commands, true);
    std::size_t count = 0;
    for (const std::string &receiver : groupReceivers(user, members)) {
        const std::string inbox = m_keys.inbox(receiver);
        batch.add(inbox, formattedEntry(inbox, fields));
        ++count;
    }
    if (count == 0)
        return success();
    return allWritten(batch.finish(), count) ? success() : unavailable();
}

Service::Answer SharedService::groupChange(
    const RedisScript &script, const std::string &groupId, const std::string &user)
{
    RedisReply reply = m_commands.script(script, {m_keys.group(groupId), m_keys.members(groupId)}, {user});
    if (isError(reply) || reply->type != REDIS_REPLY_INTEGER)
        return unavailable();
    return reply->integer == 0 ? success() : failure(static_cast<int32_t>(reply->integer));
}

Service::Answer SharedService::handle(const CreateGroupCall &call)
{
    const std::optional<SharedSession> current = currentSession();
    if (!current)
        return failure(kCodeNotLoggedIn);
    if (!call.valid)
        return failure(kCodeInvalidRequest);
    if (call.id.empty())
        return failure(kCodeEmptyIdentifier);
    return groupChange(scripts::kCreateGroup, call.id, current->user);
}

Service::Answer SharedService::handle(const JoinGroupCall &call)
{
    const std::optional<SharedSession> current = currentSession();
    if (!current)
        return failure(kCodeNotLoggedIn);
    return groupChange(scripts::kJoinGroup, call.id, current->user);
}

Service::Answer SharedService::handle(const QuitGroupCall &call)
{
    const std::optional<SharedSession> current = currentSession();
    if (!current)
        return failure(kCodeNotLoggedIn);
    return groupChange(scripts::kQuitGroup, call.id, current->user);
}

Service::Answer SharedService::handle(const MemberListCall &call)
{
    RedisReply reply
        = m_commands.script(scripts::kGroupMembers, {m_keys.group(call.id), m_keys.members(call.id)}, {});
    if (isError(reply) || reply->type != REDIS_REPLY_ARRAY || reply->elements == 0)
        return unavailable();
    if (const long long code = integerOf(reply->element[0]); code != 0)
        return failure(static_cast<int32_t>(code));
    Answer answer = success();
    for (std::size_t i = 1; i < reply->elements; ++i)
        answer.outcome.members.push_back(stringOf(reply->element[i]));
    return answer;
}

Service::Answer SharedService::handle(const DownloadCall &call)
{
    if (!call.fileElement)
        return failure(kCodeInvalidRequest);
    // A file that came through the service streams back from it, piece by
    // piece; one that a test delivered has its bytes with it.
    if (call.storedFile.empty())
        return success();
    FetchedFile fetched = fetchFile(m_commands, m_keys, call.storedFile);
    if (fetched.code != 0)
        return failure(fetched.code);
    Answer answer = success();
    answer.outcome.fileBytes = std::move(fetched.bytes);
    return answer;
}

} // namespace timemu
