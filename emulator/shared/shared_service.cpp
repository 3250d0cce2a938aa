// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "shared/shared_service.h"

#include "redis/key_slot.h"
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
#include <map>
#include <numeric>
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
// A member whose write had no reply is asked again for this long after the
// deadline, so that the members reached are counted exactly once Redis answers.
constexpr std::chrono::milliseconds kLearnTime {6000};
// A script call writes to this many members at most, so that Redis serves
// others between calls.
constexpr std::size_t kMembersPerCall = 100;

// What a round of a group message sends to some of its receivers (each
// its mark and inbox). Receivers go together, up to kMembersPerCall a call,
// their marks in one hash in the tag of their slot's first receiver, so
// that on a cluster a call's keys share a slot. A receiver alone has a call
// of its own, with its own mark: Redis refuses a call whole when the user
// may not reach one of its keys.
struct RoundCalls {
    std::vector<ScriptCall> together;
    std::vector<std::vector<std::size_t>> togetherReceivers;
    std::vector<ScriptCall> alone;
    std::vector<std::size_t> aloneReceivers;
};

// For each receiver, the receiver in whose tag its mark lives: the first of
// its slot's (on one Redis, the first of all).
std::vector<std::size_t> markOwners(const std::vector<RedisArguments> &receivers, bool bySlot)
{
    std::vector<std::size_t> owners(receivers.size());
    std::map<uint16_t, std::size_t> firstOfSlot;
    for (std::size_t i = 0; i < receivers.size(); ++i)
        owners[i] = bySlot ? firstOfSlot.emplace(keySlot(receivers[i][1]), i).first->second : 0;
    return owners;
}

RoundCalls roundCalls(const std::vector<RedisArguments> &receivers, std::vector<std::size_t> which,
    const std::vector<bool> &alone, const std::vector<std::size_t> &owners)
{
    std::stable_sort(
        which.begin(), which.end(), [&](std::size_t a, std::size_t b) { return owners[a] < owners[b]; });
    RoundCalls out;
    for (const std::size_t receiver : which) {
        if (alone[receiver]) {
            out.alone.push_back({receivers[receiver], {}});
            out.aloneReceivers.push_back(receiver);
            continue;
        }
        if (out.together.empty() || owners[out.togetherReceivers.back().back()] != owners[receiver]
            || out.togetherReceivers.back().size() == kMembersPerCall) {
            out.together.push_back({{receivers[owners[receiver]][0]}, {}});
            out.togetherReceivers.emplace_back();
        }
        out.together.back().keys.push_back(receivers[receiver][0]);
        out.together.back().keys.push_back(receivers[receiver][1]);
        out.together.back().arguments.push_back(std::to_string(receiver));
        out.togetherReceivers.back().push_back(receiver);
    }
    return out;
}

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

RedisArguments SharedService::sessionKeys(const std::string &user) const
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
    , m_groupCommands(endpoint, RedisConnection::Timeouts {})
{
    m_commands.setNoticeHook(warnOfRedis);
    m_commands.setReplicasToWait(replicasFromEnvironment());
    m_commands.setReplicaLinks(m_replicaLinks);
    // A fresh namespace, or one that a restarted Redis lost, gets its
    // starting state on the first connection.
    m_commands.setConnectHook(seedNameSpaceOnConnect(m_keys));
    m_groupCommands.setReplicasToWait(replicasFromEnvironment());
    m_groupCommands.setReplicaLinks(m_replicaLinks);
    m_groupCommands.setConnectHook(seedNameSpaceOnConnect(m_keys));
    m_events = std::make_shared<EventStream>(endpoint, m_keys, m_requestPrefix);
    m_settingsWatcher = std::make_unique<SettingsWatcher>(
        endpoint, m_keys.sharedSettings(),
        [this](const SharedSettingsFields &fields) { m_listener.settingsChanged(*this, fields); },
        [this] {
            m_policyToCheck = true;
            m_groupPolicyToCheck = true;
        },
        m_replicaLinks);
}

SharedService::~SharedService()
{
    // Only this process's part ends: the session stays in Redis, as it does
    // when a process dies, until a log-in replaces it or its lease lapses.
    replaceSession(std::nullopt);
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

void SharedService::replaceSession(
    std::optional<SharedSession> next, const std::string &noticesFrom, const std::string &replacedHere)
{
    std::unique_ptr<SharedInbox> previous;
    {
        std::lock_guard<std::mutex> lock(m_sessionMutex);
        previous = std::move(m_inbox);
        m_session = next;
        m_replacing = 0;
    }
    SharedInbox::stop(std::move(previous)); // its thread may be waiting for m_sessionMutex
    if (!next)
        return;
    auto inbox = std::make_unique<SharedInbox>(m_endpoint, m_keys, m_lifetimes, *next, noticesFrom,
        replacedHere, m_receipts, m_listener,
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
    replaceSession(std::nullopt);
    if (ending)
        write(
            scripts::kLogOut, m_keys.userRequests(ending->user), sessionKeys(ending->user), {ending->token});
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

SharedService::RequestTime SharedService::requestTime(std::chrono::steady_clock::time_point due)
{
    const auto now = std::chrono::steady_clock::now();
    // Unknown (the manual clock, a call of the emulator's own): from now.
    const auto start = due == std::chrono::steady_clock::time_point {}
        ? now
        : std::clamp(due, now - (kAnswerTime - kLeastTime), now);
    return {newRequest(), start + kWriteTime, start + kAnswerTime};
}

std::string SharedService::newRequest()
{
    return m_requestPrefix + ':' + std::to_string(++m_requests);
}

void SharedService::startRequest(std::chrono::steady_clock::time_point due)
{
    // A policy that evicts, set while this process runs, is refused as when
    // a connection is made: by the checks of a new one, with their notice.
    if (m_policyToCheck.exchange(false))
        m_commands.reconnect();
    RequestTime time = requestTime(due);
    m_request = std::move(time.request);
    m_writeBy = time.writeBy;
    m_answerBy = time.answerBy;
}

void SharedService::nextRequest()
{
    m_request = newRequest();
}

SharedService::Written SharedService::write(const RedisScript &script, const std::string &requests,
    const RedisArguments &keys, const RedisArguments &arguments)
{
    RedisArguments marked {requests};
    marked.insert(marked.end(), keys.begin(), keys.end());
    RedisArguments requested {m_request};
    requested.insert(requested.end(), arguments.begin(), arguments.end());
    return writtenOf(m_commands.scriptUntil(script, marked, requested, m_writeBy, m_answerBy));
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

std::vector<Service::Answer> SharedService::answerSends(
    const std::vector<const ServiceCall *> &sends, std::chrono::steady_clock::time_point due)
{
    std::vector<Answer> answers(sends.size(), failure(kCodeNotLoggedIn));
    const std::optional<SharedSession> current = currentSession();
    if (!current)
        return answers;
    std::lock_guard<std::mutex> lock(m_commandMutex);
    startRequest(due);
    std::vector<ScriptCall> deliveries;
    std::vector<std::size_t> delivered; // the answers that the deliveries decide
    for (std::size_t i = 0; i < sends.size(); ++i) {
        if (i > 0)
            nextRequest();
        ScriptCall delivery;
        if (std::optional<Answer> refused
            = preparePeerSend(current->user, std::get<SendCall>(*sends[i]), &delivery)) {
            answers[i] = std::move(*refused);
            continue;
        }
        deliveries.push_back(std::move(delivery));
        delivered.push_back(i);
    }
    std::vector<Answer> outcomes = deliver(deliveries);
    for (std::size_t k = 0; k < delivered.size(); ++k)
        answers[delivered[k]] = std::move(outcomes[k]);
    for (Answer &answer : answers)
        answer.session = session();
    return answers;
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
    const Written loggedIn = write(scripts::kLogIn, m_keys.userRequests(next.user), sessionKeys(next.user),
        {next.token, next.since, next.host, next.pid, std::to_string(m_lifetimes.lease.count())});
    if (loggedIn.state != Written::Applied) {
        std::lock_guard<std::mutex> lock(m_sessionMutex);
        m_replacing = 0;
        return unavailable();
    }
    // A log-in while logged in replaces the session: the other account's ends.
    if (previous && previous->user != next.user) {
        m_receipts->sendLate(m_commands, m_answerBy);
        write(scripts::kLogOut, m_keys.userRequests(previous->user), sessionKeys(previous->user),
            {previous->token});
    }
    replaceSession(next, loggedIn.result, previous ? previous->token : std::string());
    // A process that has just started may not have read the settings for
    // every process yet; its session's first request must see them.
    if (const std::optional<SharedSettingsFields> fields
        = readSharedSettings(m_commands, m_keys.sharedSettings(), m_answerBy))
        m_listener.settingsChanged(*this, *fields);
    return success();
}

Service::Answer SharedService::handle(const LogoutCall &)
{
    const std::optional<SharedSession> current = currentSession();
    if (!current)
        return failure(kCodeNotLoggedIn);
    if (!m_receipts->sendLate(m_commands, m_answerBy))
        return unavailable();
    if (write(scripts::kLogOut, m_keys.userRequests(current->user), sessionKeys(current->user),
            {current->token})
            .state
        != Written::Applied)
        return unavailable();
    replaceSession(std::nullopt);
    return success();
}

Service::Answer SharedService::handle(const SendCall &call)
{
    const std::optional<SharedSession> current = currentSession();
    if (!current)
        return failure(kCodeNotLoggedIn);
    if (call.conversationType == kCnvGroup) {
        if (const int32_t code = sendRefusal(call))
            return failure(code);
        return sendToGroup(current->user, call);
    }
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
    ScriptCall delivery;
    if (std::optional<Answer> refused = preparePeerSend(user, call, &delivery))
        return *refused;
    return std::move(deliver({std::move(delivery)}).front());
}

std::optional<Service::Answer> SharedService::preparePeerSend(
    const std::string &user, const SendCall &call, ScriptCall *delivery)
{
    if (const int32_t code = sendRefusal(call))
        return failure(code);
    if (call.peer.empty())
        return failure(kCodeEmptyIdentifier);
    // Now or at the receiver's next log-in.
    const PeerRoute route = peerRoute(user, call.peer);
    Delivery message {route.peer, kCnvC2C, {}};
    std::vector<FileToStore> files;
    if (std::optional<Answer> failed = prepareMessage(call, 'u', route.receiver, &message, &files))
        return failed;
    // The files go with the message, in one write.
    delivery->keys = {m_keys.userRequests(route.receiver), m_keys.inbox(route.receiver)};
    // Each send of a batch under its own request.
    delivery->arguments = messageFields(message);
    delivery->arguments.insert(delivery->arguments.begin(),
        {m_request, std::to_string(m_lifetimes.waiting.count()), std::to_string(delivery->arguments.size())});
    for (FileToStore &file : files) {
        std::move(file.keys.begin(), file.keys.end(), std::back_inserter(delivery->keys));
        std::move(file.arguments.begin(), file.arguments.end(), std::back_inserter(delivery->arguments));
    }
    return std::nullopt;
}

std::vector<Service::Answer> SharedService::deliver(const std::vector<ScriptCall> &deliveries)
{
    if (deliveries.empty())
        return {};
    // Behind the group messages that the receivers are still to get; past
    // the deadline the deliveries fail by themselves.
    for (const ScriptCall &delivery : deliveries) {
        if (!m_pendingInboxes->waitUntilReached(delivery.keys[1], m_answerBy))
            break;
    }
    const std::vector<RedisReply> replies
        = m_commands.scriptEachUntil(scripts::kDeliver, deliveries, {}, m_writeBy, m_answerBy);
    std::vector<bool> applied(deliveries.size());
    std::vector<std::string_view> inboxes;
    for (std::size_t i = 0; i < deliveries.size(); ++i) {
        applied[i] = i < replies.size() && stateOf(replies[i]) == Written::Applied;
        if (applied[i])
            inboxes.push_back(deliveries[i].keys[1]);
    }
    // With replicas, sent once a replica has it too, so that it survives
    // the loss of its master.
    const bool replicated = inboxes.empty() || m_commands.waitForReplicas(inboxes, m_answerBy);
    std::vector<Answer> answers;
    answers.reserve(deliveries.size());
    for (std::size_t i = 0; i < deliveries.size(); ++i)
        answers.push_back(applied[i] && replicated ? success() : unavailable());
    return answers;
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
    // The members are under tags of their own, so no one write reaches them
    // all: each member's write is marked with the request, and goes again
    // within the deadline until every member has it. Many members a script
    // call, the fields formatted once for all, the keys made once.
    auto group = std::make_shared<GroupMessage>(
        m_pendingInboxes, m_keys.deliveryKeys(groupReceivers(user, stringViewsOf(reply.get(), 1))));
    group->message = {groupId, kCnvGroup, {}};
    // Files are stored once, for every member, in the group's tag.
    if (std::optional<Answer> failed = prepareMessage(call, 'g', groupId, &group->message, &group->files))
        return *failed;
    group->time = {m_request, m_writeBy, m_answerBy};
    const RedisArguments fields = messageFields(group->message);
    group->arguments
        = {m_request, std::to_string(m_lifetimes.waiting.count()), std::to_string(fields.size())};
    group->arguments.insert(group->arguments.end(), fields.begin(), fields.end());
    // The members and the message are settled in the request's turn; the
    // writes go apart.
    Answer answer;
    answer.rest = [this, group] { return fanOut(*group); };
    return answer;
}

SharedService::GroupMessage::GroupMessage(
    std::shared_ptr<PendingInboxes> pendingInboxes, std::vector<RedisArguments> receiverKeys)
    : pending(std::move(pendingInboxes))
    , receivers(std::move(receiverKeys))
    , settled(receivers.size())
{
    for (const RedisArguments &receiver : receivers)
        pending->add(receiver[1]);
}

SharedService::GroupMessage::~GroupMessage()
{
    settleAll();
}

void SharedService::GroupMessage::settleAll()
{
    for (std::size_t i = 0; i < receivers.size(); ++i)
        settle(i);
}

void SharedService::GroupMessage::settle(std::size_t receiver)
{
    if (!settled[receiver])
        pending->remove(receivers[receiver][1]);
    settled[receiver] = true;
}

Service::Answer SharedService::fanOut(GroupMessage &group)
{
    std::lock_guard<std::mutex> lock(m_groupMutex);
    if (m_groupPolicyToCheck.exchange(false))
        m_groupCommands.reconnect();
    const RequestTime &time = group.time;
    const std::vector<RedisArguments> &receivers = group.receivers;
    for (std::size_t i = 0; i < group.files.size(); ++i) {
        if (!storeFile(m_groupCommands, group.files[i], m_keys.groupRequests(*group.message.peer),
                time.request + '/' + std::to_string(i), time.writeBy, time.answerBy)) {
            removeFiles(group.message, time.answerBy);
            return unavailable();
        }
    }
    const std::vector<std::size_t> owners = markOwners(receivers, m_groupCommands.isCluster());
    int64_t reached = 0;
    std::vector<std::size_t> left(receivers.size());
    std::iota(left.begin(), left.end(), 0);
    std::vector<bool> alone(receivers.size());
    // Members whose last call had no reply: Redis may have written to them.
    std::vector<std::size_t> unsure;
    const auto settleEach
        = [&](const std::vector<std::size_t> &which, const std::vector<MemberWrite> &writes) {
              std::vector<std::size_t> missed;
              unsure.clear();
              for (std::size_t k = 0; k < which.size(); ++k) {
                  if (writes[k] == MemberWrite::Has) {
                      ++reached;
                      group.settle(which[k]);
                      continue;
                  }
                  missed.push_back(which[k]);
                  if (writes[k] == MemberWrite::NoReply)
                      unsure.push_back(which[k]);
              }
              return missed;
          };
    bool late = false;
    for (int round = 0; round < kGroupRounds && !left.empty() && !late; ++round) {
        if (round > 0)
            std::this_thread::sleep_for(kGroupPause);
        const std::vector<MemberWrite> writes = writeToMembers(group, left, &alone, owners, time.answerBy);
        late = std::count(writes.begin(), writes.end(), MemberWrite::TooLate) > 0;
        left = settleEach(left, writes);
    }
    // The same calls again learn what those without a reply did: past
    // writeBy on Redis's clock they write nothing, and answer from the marks.
    const Deadline learnBy = time.answerBy + kLearnTime;
    while (!unsure.empty() && std::chrono::steady_clock::now() + kGroupPause < learnBy) {
        std::this_thread::sleep_for(kGroupPause);
        const std::vector<std::size_t> asked = unsure;
        const std::vector<MemberWrite> writes = writeToMembers(group, asked, &alone, owners, learnBy);
        const std::vector<std::size_t> missed = settleEach(asked, writes);
        std::vector<std::size_t> rest;
        std::set_difference(left.begin(), left.end(), asked.begin(), asked.end(), std::back_inserter(rest));
        rest.insert(rest.end(), missed.begin(), missed.end());
        std::sort(rest.begin(), rest.end());
        left = std::move(rest);
    }
    std::vector<std::string_view> written;
    written.reserve(receivers.size() + group.files.size());
    for (const RedisArguments &receiver : receivers)
        written.push_back(receiver.back());
    // The files are in the group's tag, maybe on another master.
    for (const FileToStore &file : group.files)
        written.push_back(file.keys.front());
    Answer answer
        = left.empty() && m_groupCommands.waitForReplicas(written, time.answerBy) ? success() : unavailable();
    group.settleAll();
    answer.reached = reached;
    answer.session = session();
    if (reached == 0 && !left.empty())
        removeFiles(group.message, time.answerBy);
    return answer;
}

std::vector<SharedService::MemberWrite> SharedService::writeToMembers(const GroupMessage &group,
    const std::vector<std::size_t> &which, std::vector<bool> *alone, const std::vector<std::size_t> &owners,
    Deadline deadline)
{
    const RoundCalls calls = roundCalls(group.receivers, which, *alone, owners);
    std::map<std::size_t, MemberWrite> told;
    const std::vector<RedisReply> together = m_groupCommands.scriptEachUntil(
        scripts::kDeliverToMembers, calls.together, group.arguments, group.time.writeBy, deadline);
    for (std::size_t c = 0; c < calls.togetherReceivers.size(); ++c) {
        const std::vector<std::size_t> &members = calls.togetherReceivers[c];
        const redisReply *reply = c < together.size() ? together[c].get() : nullptr;
        const bool answered = reply && reply->type == REDIS_REPLY_ARRAY && reply->elements == members.size();
        for (std::size_t m = 0; m < members.size(); ++m) {
            // Refused whole: each goes alone next, with a mark of its own.
            (*alone)[members[m]] = reply && reply->type == REDIS_REPLY_ERROR;
            const long long state = answered ? integerOf(reply->element[m], -1) : -1;
            told[members[m]] = !reply ? MemberWrite::NoReply
                : state == 1          ? MemberWrite::Has
                : state == 0          ? MemberWrite::TooLate
                                      : MemberWrite::Failed;
        }
    }
    const std::vector<RedisReply> single = m_groupCommands.scriptEachUntil(
        scripts::kDeliver, calls.alone, group.arguments, group.time.writeBy, deadline);
    for (std::size_t a = 0; a < calls.aloneReceivers.size(); ++a) {
        const bool replied = a < single.size() && single[a];
        const Written::State state = replied ? stateOf(single[a]) : Written::Failed;
        told[calls.aloneReceivers[a]] = !replied ? MemberWrite::NoReply
            : state == Written::Applied          ? MemberWrite::Has
            : state == Written::Late             ? MemberWrite::TooLate
                                                 : MemberWrite::Failed;
    }
    std::vector<MemberWrite> writes;
    writes.reserve(which.size());
    for (const std::size_t receiver : which)
        writes.push_back(told.at(receiver));
    return writes;
}

void SharedService::removeFiles(const Delivery &message, Deadline deadline)
{
    for (const DeliveredElement &element : message.elements) {
        if (!element.storedFile.empty())
            removeFile(m_groupCommands, m_keys, element.storedFile, deadline);
    }
}

Service::Answer SharedService::groupChange(
    const RedisScript &script, const std::string &groupId, const std::string &user)
{
    const Written changed = write(
        script, m_keys.groupRequests(groupId), {m_keys.group(groupId), m_keys.members(groupId)}, {user});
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
