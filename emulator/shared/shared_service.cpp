// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "shared/shared_service.h"

#include "service/emulator_variables.h"
#include "service/warning.h"
#include "shared/redis_notices.h"
#include "shared_store/shared_files.h"
#include "shared_store/shared_message.h"
#include "shared_store/shared_namespace.h"
#include "shared_store/shared_routes.h"
#include "shared_store/shared_scripts.h"

#include <hiredis/hiredis.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

namespace timemu {

namespace {

Service::Answer unavailable()
{
    return Service::failure(kCodeServiceUnavailable);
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

// A request's writes take effect until this long after its answer fell due;
// its exchanges end a little later, so that one whose reply was lost can
// ask again, and it fails at most 3 s after it fell due.
constexpr std::chrono::milliseconds kWriteTime {1800};
constexpr std::chrono::milliseconds kAnswerTime {2500};
// A request that waited behind a slow one still gets this much time.
constexpr std::chrono::milliseconds kLeastTime {500};
// A group message goes again, to the members it has not reached, this often at most.
constexpr int kGroupRounds = 3;
constexpr std::chrono::milliseconds kGroupPause {100};

std::string requestPrefix()
{
    return hostName() + ':' + std::to_string(getpid()) + ':' + newToken().substr(0, 8);
}

// QUORVEL_EMULATOR_REPLICAS: how many replicas must have a message before
// its send succeeds; unset, 1 on a master with replicas.
std::optional<int> replicasFromEnvironment()
{
    const std::optional<std::string> text = emulatorSetting(EmulatorVariable::Replicas);
    if (!text)
        return std::nullopt;
    char *end = nullptr;
    const long replicas = std::strtol(text->c_str(), &end, 10);
    if (*end != '\0' || replicas < 0 || replicas > 64) {
        warnIgnored(EmulatorVariable::Replicas, *text, "a number from 0 to 64");
        return std::nullopt;
    }
    return static_cast<int>(replicas);
}

} // namespace

RedisArguments SharedService::logOutKeys(const std::string &user) const
{
    return {m_keys.session(user), m_keys.notices(user), m_keys.inbox(user)};
}

SharedService::SharedService(const RedisEndpoint &endpoint, const std::string &nameSpace, Listener &listener)
    : m_endpoint(endpoint)
    , m_keys(nameSpace)
    , m_listener(listener)
    , m_fileLimits(FileLimits::fromEnvironment())
    , m_lifetimes(SharedLifetimes::fromEnvironment())
    , m_commands(endpoint, RedisConnection::Timeouts {})
    , m_requestPrefix(requestPrefix())
{
    m_commands.setNoticeHook(warnOfRedis);
    m_commands.setReplicasToWait(replicasFromEnvironment());
    // A fresh namespace, or one that a restarted Redis lost, gets its
    // starting state on the first connection.
    m_commands.setConnectHook(
        [this](RedisConnection &connection) { return seedNameSpaceOnConnect(connection, m_keys); });
    m_events = std::make_shared<EventStream>(endpoint, m_keys, m_requestPrefix);
    m_settingsWatcher = std::make_unique<SettingsWatcher>(endpoint, m_keys.sharedSettings(),
        [this](const SharedSettingsFields &fields) { m_listener.settingsChanged(*this, fields); });
}

SharedService::~SharedService()
{
    // Only this process's part ends: the session stays in Redis, as it does
    // when a process dies, until a log-in replaces it or its lease lapses.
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
    auto inbox = std::make_unique<SharedInbox>(m_endpoint, m_keys, m_lifetimes, *next, noticesFrom,
        m_receipts, m_listener,
        [this](uint64_t number, const std::string &reason) { return endedElsewhere(number, reason); });
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    if (m_session && m_session->number == next->number)
        m_inbox = std::move(inbox);
}

bool SharedService::endedElsewhere(uint64_t number, const std::string &reason)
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
    m_listener.endedElsewhere(number, user, reason);
    return true;
}

void SharedService::endSession()
{
    const std::optional<SharedSession> ending = currentSession();
    std::lock_guard<std::mutex> lock(m_commandMutex);
    startRequest({});
    if (ending)
        m_receipts->sendLate(m_commands, m_answerBy);
    replaceSession(std::nullopt, {});
    if (ending)
        write(scripts::kLogOut, m_keys.userRequest(ending->user, m_request), logOutKeys(ending->user),
            {ending->token});
}

bool SharedService::forceOffline()
{
    const std::optional<SharedSession> current = currentSession();
    if (!current)
        return false;
    std::lock_guard<std::mutex> lock(m_commandMutex);
    RedisReply reply = m_commands.script(
        scripts::kKick, {m_keys.session(current->user), m_keys.notices(current->user)}, {"kicked"});
    // The notice comes back through the inbox, as from a log-in elsewhere.
    return !isError(reply) && integerOf(reply.get()) == 1;
}

std::size_t SharedService::heldMessages() const
{
    const std::optional<SharedSession> current = currentSession();
    if (!current)
        return 0;
    std::lock_guard<std::mutex> lock(m_commandMutex);
    // Acknowledged messages leave the inbox; the rest wait there.
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
    m_receipts->sendLate(m_commands, deadline);
    const RedisReply reply = m_commands.run({"XLEN", m_keys.inbox(current->user)}, deadline);
    return isError(reply) ? 0 : std::size_t(integerOf(reply.get()));
}

void SharedService::acknowledge(const Inbound &delivery)
{
    // The session's inbox sends them with what it reads next, in batches.
    m_receipts->acknowledgeLater(delivery.mailbox, delivery.receipts);
    if (delivery.session == session())
        return;
    // Its session has ended since, and no inbox of it reads any more.
    std::lock_guard<std::mutex> lock(m_commandMutex);
    m_receipts->sendLate(m_commands, std::chrono::steady_clock::now() + kAnswerTime);
}

void SharedService::startRequest(std::chrono::steady_clock::time_point due)
{
    const auto now = std::chrono::steady_clock::now();
    // Unknown (the manual clock, a call of the emulator's own): from now.
    const auto start = due == std::chrono::steady_clock::time_point {}
        ? now
        : std::clamp(due, now - (kAnswerTime - kLeastTime), now);
    m_writeBy = start + kWriteTime;
    m_answerBy = start + kAnswerTime;
    m_request = m_requestPrefix + ':' + std::to_string(++m_requests);
}

SharedService::Written SharedService::write(const RedisScript &script, const std::string &mark,
    const RedisArguments &keys, const RedisArguments &arguments)
{
    RedisArguments marked {mark};
    marked.insert(marked.end(), keys.begin(), keys.end());
    return writtenOf(m_commands.scriptUntil(script, marked, arguments, m_writeBy, m_answerBy));
}

SharedService::Written::State SharedService::stateOf(const RedisReply &reply)
{
    if (!isError(reply) && reply->type == REDIS_REPLY_INTEGER) // a bare answer
        return reply->integer == 1 ? Written::Applied : Written::Late;
    if (isError(reply) || reply->type != REDIS_REPLY_ARRAY || reply->elements == 0)
        return Written::Failed;
    if (integerOf(reply->element[0]) != 1 || reply->elements != 2)
        return Written::Late;
    return Written::Applied;
}

SharedService::Written SharedService::writtenOf(const RedisReply &reply)
{
    Written written;
    written.state = stateOf(reply);
    if (written.state == Written::Applied)
        written.result = stringOf(reply->element[1]);
    return written;
}

void SharedService::reset()
{
    endSession();
    std::lock_guard<std::mutex> lock(m_commandMutex);
    if (!resetNameSpace(m_commands, m_keys)) {
        warn("reset could not empty the namespace \"" + m_keys.nameSpace() + "\": " + m_endpoint.shown()
            + " is unreachable");
    }
}

Service::Answer SharedService::answer(const ServiceCall &call, std::chrono::steady_clock::time_point due)
{
    const bool needsSession = !std::holds_alternative<LoginCall>(call);
    if (needsSession && !currentSession())
        return failure(kCodeNotLoggedIn);
    std::lock_guard<std::mutex> lock(m_commandMutex);
    startRequest(due);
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
    const Written loggedIn = write(scripts::kLogIn, m_keys.userRequest(next.user, m_request),
        {m_keys.session(next.user), m_keys.notices(next.user)},
        {next.token, next.since, next.host, next.pid, std::to_string(m_lifetimes.lease.count())});
    if (loggedIn.state != Written::Applied) {
        std::lock_guard<std::mutex> lock(m_sessionMutex);
        m_replacing = 0;
        return unavailable();
    }
    // A log-in while logged in replaces the session: the other account's ends.
    if (previous && previous->user != next.user) {
        m_receipts->sendLate(m_commands, m_answerBy);
        write(scripts::kLogOut, m_keys.userRequest(previous->user, m_request), logOutKeys(previous->user),
            {previous->token});
    }
    replaceSession(next, loggedIn.result);
    return success();
}

Service::Answer SharedService::handle(const LogoutCall &)
{
    const std::optional<SharedSession> current = currentSession();
    if (!current)
        return failure(kCodeNotLoggedIn);
    if (!m_receipts->sendLate(m_commands, m_answerBy))
        return unavailable();
    if (write(scripts::kLogOut, m_keys.userRequest(current->user, m_request), logOutKeys(current->user),
            {current->token})
            .state
        != Written::Applied)
        return unavailable();
    replaceSession(std::nullopt, {});
    return success();
}

Service::Answer SharedService::handle(const SendCall &call)
{
    const std::optional<SharedSession> current = currentSession();
    if (!current)
        return failure(kCodeNotLoggedIn);
    if (const int32_t code = sendRefusal(call))
        return failure(code);
    if (call.conversationType == kCnvGroup)
        return sendToGroup(current->user, call);
    return sendToPeer(current->user, call);
}

std::optional<Service::Answer> SharedService::prepareMessage(const SendCall &call, char kind,
    const std::string &owner, Delivery *message, std::vector<FileToStore> *files)
{
    for (const SentElement &sent : call.elements) {
        DeliveredElement element {sent.type, sent.content, nullptr, {}};
        if (sent.type == kElemFile) {
            if (sent.file->size() > m_fileLimits.maxBytes)
                return failure(kCodeFileTooLarge);
            const FileContent::Bytes bytes = sent.file->load();
            if (bytes.code != 0)
                return failure(bytes.code);
            files->push_back(fileToStore(m_keys, kind, owner, {bytes.data, bytes.size}, m_fileLimits));
            element.storedFile = files->back().id;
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
    std::vector<FileToStore> files;
    if (std::optional<Answer> failed = prepareMessage(call, 'u', route.receiver, &message, &files))
        return *failed;
    // The files go with the message, in one write.
    RedisArguments keys {m_keys.inbox(route.receiver)};
    const RedisArguments fields = messageFields(message);
    RedisArguments arguments {std::to_string(m_lifetimes.waiting.count()), std::to_string(fields.size())};
    arguments.insert(arguments.end(), fields.begin(), fields.end());
    for (const FileToStore &file : files) {
        keys.insert(keys.end(), file.keys.begin(), file.keys.end());
        arguments.insert(arguments.end(), file.arguments.begin(), file.arguments.end());
    }
    const Written sent
        = write(scripts::kDeliver, m_keys.userRequest(route.receiver, m_request), keys, arguments);
    // With replicas, sent once a replica has it too, so that it survives
    // the loss of its master.
    return sent.state == Written::Applied && m_commands.waitForReplicas({keys.front()}, m_answerBy)
        ? success()
        : unavailable();
}

Service::Answer SharedService::sendToGroup(const std::string &user, const SendCall &call)
{
    const std::string &groupId = call.peer;
    RedisReply reply = m_commands.script(
        scripts::kGroupMembers, {m_keys.group(groupId), m_keys.members(groupId)}, {user}, m_answerBy);
    if (isError(reply) || reply->type != REDIS_REPLY_ARRAY || reply->elements == 0)
        return unavailable();
    if (const long long code = integerOf(reply->element[0]); code != 0)
        return failure(static_cast<int32_t>(code));
    // Files are stored once, for every member, in the group's tag.
    Delivery message {groupId, kCnvGroup, {}};
    std::vector<FileToStore> files;
    if (std::optional<Answer> failed = prepareMessage(call, 'g', groupId, &message, &files))
        return *failed;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string mark = m_keys.groupRequest(groupId, m_request + '/' + std::to_string(i));
        if (!storeFile(m_commands, files[i], mark, m_writeBy, m_answerBy)) {
            removeFiles(message);
            return unavailable();
        }
    }
    // The members are under tags of their own, so no one write reaches them
    // all: each member's write is marked with the request, and goes again
    // within the deadline until every member has it. One round trip per
    // node, the fields formatted once for all, the keys made once.
    const std::vector<RedisArguments> keys
        = m_keys.deliveryKeys(groupReceivers(user, stringViewsOf(reply.get(), 1)), m_request);
    const RedisArguments fields = messageFields(message);
    RedisArguments arguments {std::to_string(m_lifetimes.waiting.count()), std::to_string(fields.size())};
    arguments.insert(arguments.end(), fields.begin(), fields.end());
    int64_t reached = 0;
    bool late = false;
    std::vector<RedisArguments> missed; // by the round before
    const std::vector<RedisArguments> *left = &keys;
    for (int round = 0; round < kGroupRounds && !left->empty() && !late; ++round) {
        if (round > 0)
            std::this_thread::sleep_for(kGroupPause);
        const std::vector<RedisReply> replies
            = m_commands.scriptEachUntil(scripts::kDeliverBare, *left, arguments, m_writeBy, m_answerBy);
        std::vector<RedisArguments> missedNow;
        for (std::size_t i = 0; i < left->size(); ++i) {
            const Written::State state = i < replies.size() ? stateOf(replies[i]) : Written::Failed;
            if (state == Written::Applied)
                ++reached;
            else
                missedNow.push_back((*left)[i]);
            late = late || state == Written::Late;
        }
        missed = std::move(missedNow);
        left = &missed;
    }
    std::vector<std::string_view> inboxes;
    inboxes.reserve(keys.size());
    for (const RedisArguments &receiver : keys)
        inboxes.push_back(receiver.back());
    Answer answer
        = left->empty() && m_commands.waitForReplicas(inboxes, m_answerBy) ? success() : unavailable();
    answer.reached = reached;
    if (reached == 0 && !left->empty())
        removeFiles(message);
    return answer;
}

void SharedService::removeFiles(const Delivery &message)
{
    for (const DeliveredElement &element : message.elements) {
        if (!element.storedFile.empty())
            removeFile(m_commands, m_keys, element.storedFile, m_answerBy);
    }
}

Service::Answer SharedService::groupChange(
    const RedisScript &script, const std::string &groupId, const std::string &user)
{
    const Written changed = write(script, m_keys.groupRequest(groupId, m_request),
        {m_keys.group(groupId), m_keys.members(groupId)}, {user});
    if (changed.state != Written::Applied)
        return unavailable();
    const int32_t code = std::atoi(changed.result.c_str());
    return code == 0 ? success() : failure(code);
}

Service::Answer SharedService::handle(const CreateGroupCall &call)
{
    const std::optional<SharedSession> current = currentSession();
    if (!current)
        return failure(kCodeNotLoggedIn);
    if (const int32_t code = createGroupRefusal(call))
        return failure(code);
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
    RedisReply reply = m_commands.script(
        scripts::kGroupMembers, {m_keys.group(call.id), m_keys.members(call.id)}, {}, m_answerBy);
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
    FetchedFile fetched = fetchFile(m_commands, m_keys, call.storedFile, m_answerBy);
    if (fetched.code != 0)
        return failure(fetched.code);
    Answer answer = success();
    answer.outcome.fileBytes = std::move(fetched.bytes);
    return answer;
}

} // namespace timemu
