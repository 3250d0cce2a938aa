// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The shared service: the same rules as the embedded one, with its state in
// Redis, shared by every process that names the same Redis and namespace.
// Requests are answered on the calling thread (emulator thread 0) with one
// connection; each session reads what it receives on a thread of its own.
// A request has one deadline for all its exchanges, and its writes take
// effect only in time and only once, so that its outcome is the truth.
#pragma once

#include "events/event_stream.h"
#include "redis/redis_router.h"
#include "shared_store/shared_files.h"
#include "shared_store/shared_keys.h"
#include "shared_store/shared_lifetimes.h"
#include "service/service.h"
#include "shared/receipts.h"
#include "shared/settings_watcher.h"
#include "shared/shared_inbox.h"

#include <memory>
#include <mutex>
#include <optional>

namespace timemu {

class SharedService : public Service
{
public:
    SharedService(const RedisEndpoint &endpoint, const std::string &nameSpace, Listener &listener);
    ~SharedService() override;

    // Empties the namespace, for every process on it, back to "lobby" with "echo".
    void reset() override;
    Answer answer(const ServiceCall &call, std::chrono::steady_clock::time_point due) override;
    void endSession() override;
    bool forceOffline() override;
    uint64_t session() const override;
    std::optional<std::string> user() const override;
    std::size_t heldMessages() const override;
    void acknowledge(const Inbound &delivery) override;
    std::shared_ptr<EventStream> eventStream() const override { return m_events; }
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
    Answer sendToGroup(const std::string &user, const SendCall &call);
    // The call's elements, and its files read, to be stored in the tag of
    // kind and owner; a failure when one cannot be.
    std::optional<Answer> prepareMessage(
        const SendCall &call, char kind, const std::string &owner, Delivery *message, std::vector<FileToStore> *files);
    // The stored files of a group message that no member got.
    void removeFiles(const Delivery &message);
    Answer groupChange(const RedisScript &script, const std::string &groupId, const std::string &user);
    // Starts a request's time, from when it fell due (none: now): its writes
    // apply until m_writeBy, its exchanges end by m_answerBy.
    void startRequest(std::chrono::steady_clock::time_point due);
    // One of the request's writes (a script of shared_scripts.h), marked
    // with the request in the tag of mark.
    Written write(const RedisScript &script, const std::string &mark, const RedisArguments &keys,
        const RedisArguments &arguments);
    std::optional<SharedSession> currentSession() const;
    RedisArguments logOutKeys(const std::string &user) const;
    // Makes next this process's session (none: no session) and lets the
    // previous one's inbox go.
    void replaceSession(std::optional<SharedSession> next, const std::string &noticesFrom);
    bool endedElsewhere(uint64_t number, const std::string &reason);
    // Posts the message to each inbox in one round trip; false when Redis failed.
    bool post(const std::vector<std::string> &receivers, const Delivery &message);

    const RedisEndpoint m_endpoint;
    const SharedKeys m_keys;
    Listener &m_listener;
    const FileLimits m_fileLimits;
    const SharedLifetimes m_lifetimes;

    mutable std::mutex m_commandMutex; // one request at a time on the connection
    mutable RedisRouter m_commands;
    const std::string m_requestPrefix; // unique to this service: host, process, a random part
    uint64_t m_requests = 0;
    std::string m_request; // the request being answered
    Deadline m_writeBy {};
    Deadline m_answerBy {};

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
