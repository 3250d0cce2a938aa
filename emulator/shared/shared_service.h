// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The shared service: the same rules as the embedded one, with its state in
// Redis, shared by every process that names the same Redis and namespace.
// Requests are answered on the calling thread (emulator thread 0) with one
// connection, sends to peers that fall due together in one round trip; a
// group message's writes go on a connection of their own, apart; each
// session reads what it receives on a thread of its own.
// A request has one deadline for all its exchanges, and its writes take
// effect only in time and only once, so that its outcome is the truth.
#pragma once

#include "events/event_stream.h"
#include "redis/redis_router.h"
#include "service/service.h"
#include "shared/pending_inboxes.h"
#include "shared/receipts.h"
#include "shared/settings_watcher.h"
#include "shared/shared_inbox.h"
#include "shared_store/shared_files.h"
#include "shared_store/shared_keys.h"
#include "shared_store/shared_lifetimes.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace timemu {

class SharedService : public Service
{
public:
    // Sends to peers that fall due together go to Redis together, up to
    // this many in one round trip.
    static constexpr std::size_t kSendsInFlight = 64;

    SharedService(const RedisEndpoint &endpoint, const std::string &nameSpace, Listener &listener);
    ~SharedService() override;

    // Empties the namespace, for every process on it, back to "lobby" with "echo".
    void reset() override;
    Answer answer(const ServiceCall &call, std::chrono::steady_clock::time_point due) override;
    std::size_t sendsInFlight() const override { return kSendsInFlight; }
    std::vector<Answer> answerSends(
        const std::vector<const ServiceCall *> &sends, std::chrono::steady_clock::time_point due) override;
    void endSession() override;
    bool forceOffline() override;
    uint64_t session() const override;
    std::optional<std::string> user() const override;
    std::size_t heldMessages() const override;
    void acknowledge(const Inbound &delivery) override;
    std::shared_ptr<EventStream> eventStream() const override { return m_events; }
    bool countsMembersReached() const override { return true; }
    std::optional<FixtureState> exportState() override;
    Import importState(const FixtureState &state, bool replace) override;

private:
    // What a write for the request came to.
    struct Written {
        enum State { Applied, Late, Failed } state = Failed;
        std::string result;
    };
    static Written writtenOf(const RedisReply &reply);
    static Written::State stateOf(const RedisReply &reply);

    Answer handle(const LoginCall &call);
    Answer handle(const LogoutCall &call);
    Answer handle(const SendCall &call);
    Answer handle(const CreateGroupCall &call);
    Answer handle(const JoinGroupCall &call);
    Answer handle(const QuitGroupCall &call);
    Answer handle(const MemberListCall &call);
    Answer handle(const DownloadCall &call);

    Answer sendToPeer(const std::string &user, const SendCall &call);
    // The delivery of a send to a peer, marked with the request; a failure
    // when it cannot be made.
    std::optional<Answer> preparePeerSend(
        const std::string &user, const SendCall &call, ScriptCall *delivery);
    // The deliveries in one round trip per node, each answer from its own reply.
    std::vector<Answer> deliver(const std::vector<ScriptCall> &deliveries);
    // When a request's writes apply until (writeBy) and its exchanges end
    // (answerBy), and its mark.
    struct RequestTime {
        std::string request;
        Deadline writeBy {};
        Deadline answerBy {};
    };
    RequestTime requestTime(std::chrono::steady_clock::time_point due);
    std::string newRequest();

    // A group message whose members and fields are settled, to be written;
    // its receivers' inboxes are pending until then.
    struct GroupMessage {
        GroupMessage(std::shared_ptr<PendingInboxes> pending, std::vector<RedisArguments> receivers);
        ~GroupMessage();
        GroupMessage(const GroupMessage &) = delete;
        GroupMessage &operator=(const GroupMessage &) = delete;
        // The receiver has it, or will not get it.
        void settle(std::size_t receiver);
        void settleAll();

        const std::shared_ptr<PendingInboxes> pending;
        const std::vector<RedisArguments> receivers; // each its mark and inbox
        std::vector<bool> settled;
        Delivery message;
        std::vector<FileToStore> files;
        RedisArguments arguments; // the waiting expiry, the count of fields, the fields
        RequestTime time;
    };
    // Settles the members and the message; its answer's rest writes them.
    Answer sendToGroup(const std::string &user, const SendCall &call);
    // On the group connection: the files, then the members.
    Answer fanOut(GroupMessage &group);
    // What one call of a group message's write told of a member.
    enum class MemberWrite { Has, TooLate, Failed, NoReply };
    // One attempt for the members `which`, each as the group message's
    // write, applied until its time's writeBy; the answer for each of them.
    std::vector<MemberWrite> writeToMembers(const GroupMessage &group, const std::vector<std::size_t> &which,
        std::vector<bool> *alone, const std::vector<std::size_t> &owners, Deadline deadline);
    // The call's elements, and its files read, to be stored in the tag of
    // kind and owner; a failure when one cannot be.
    std::optional<Answer> prepareMessage(const SendCall &call, char kind, const std::string &owner,
        Delivery *message, std::vector<FileToStore> *files);
    // The stored files of a group message that no member got.
    void removeFiles(const Delivery &message, Deadline deadline);
    Answer groupChange(const RedisScript &script, const std::string &groupId, const std::string &user);
    // Starts a request's time, from when it fell due (none: now): its writes
    // apply until m_writeBy, its exchanges end by m_answerBy.
    void startRequest(std::chrono::steady_clock::time_point due);
    // The next request's mark, within the same time.
    void nextRequest();
    // One of the request's writes (a script of shared_scripts.h), marked
    // with the request in requests, the marks of its tag.
    Written write(const RedisScript &script, const std::string &requests, const RedisArguments &keys,
        const RedisArguments &arguments);
    std::optional<SharedSession> currentSession() const;
    // The user's session, notices and inbox: those of a log-in and a log-out.
    RedisArguments sessionKeys(const std::string &user) const;
    // Makes next this process's session (none: no session) and lets the
    // previous one's inbox go; replacedHere is the token of this process's
    // session that next's log-in replaced, if any.
    void replaceSession(std::optional<SharedSession> next, const std::string &noticesFrom = {},
        const std::string &replacedHere = {});
    bool endedElsewhere(uint64_t number, const std::string &reason);
    // Posts the message to each inbox in one round trip; false when Redis failed.
    bool post(const std::vector<std::string> &receivers, const Delivery &message);

    const RedisEndpoint m_endpoint;
    const SharedKeys m_keys;
    Listener &m_listener;
    const FileLimits m_fileLimits;
    const SharedLifetimes m_lifetimes;

    // What the settings watcher learns of the masters' replicas, for the
    // writes of the requests and of the group messages.
    const std::shared_ptr<ReplicaLinks> m_replicaLinks = std::make_shared<ReplicaLinks>();
    mutable std::mutex m_commandMutex; // one request at a time on the connection
    mutable RedisRouter m_commands;
    const std::string m_requestPrefix; // unique to this service: host, process, a random part
    std::atomic<uint64_t> m_requests {0};
    std::string m_request; // the request being answered
    // The settings watcher saw a policy that evicts: the connections are
    // made again, so that their checks refuse it.
    std::atomic<bool> m_policyToCheck {false};
    std::atomic<bool> m_groupPolicyToCheck {false};
    Deadline m_writeBy {};
    Deadline m_answerBy {};
    // Group messages go one at a time on a connection of their own, so that
    // a large group holds up none of the process's other requests.
    std::mutex m_groupMutex;
    RedisRouter m_groupCommands;
    const std::shared_ptr<PendingInboxes> m_pendingInboxes = std::make_shared<PendingInboxes>();

    mutable std::mutex m_sessionMutex;
    std::optional<SharedSession> m_session;
    uint64_t m_replacing = 0; // a session that this process's own log-in replaces
    std::unique_ptr<SharedInbox> m_inbox;
    const std::shared_ptr<Receipts> m_receipts = std::make_shared<Receipts>();

    // Declared last, so that it stops first: it calls the listener.
    std::shared_ptr<EventStream> m_events;
    std::unique_ptr<SettingsWatcher> m_settingsWatcher;
};

} // namespace timemu
