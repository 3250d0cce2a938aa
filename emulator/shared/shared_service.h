// The shared service: the same rules as the embedded one, with its state in
// Redis, shared by every process that names the same Redis and namespace.
// Requests are answered on the calling thread (emulator thread 0) with one
// connection; each session reads what it receives on a thread of its own.
#pragma once

#include "events/event_stream.h"
#include "redis/redis_router.h"
#include "redis/shared_files.h"
#include "redis/shared_keys.h"
#include "service/service.h"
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
    Answer answer(const ServiceCall &call) override;
    void endSession() override;
    bool forceOffline() override;
    uint64_t session() const override;
    std::optional<std::string> user() const override;
    void acknowledge(const Inbound &delivery) override;
    std::shared_ptr<EventStream> eventStream() const override { return m_events; }

private:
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
    // The call's elements with their files stored; a failure when one cannot be.
    std::optional<Answer> storeMessage(const SendCall &call, Delivery *message);
    Answer groupChange(const RedisScript &script, const std::string &groupId, const std::string &user);
    std::optional<SharedSession> currentSession() const;
    // Makes next this process's session (none: no session) and lets the
    // previous one's inbox go.
    void replaceSession(std::optional<SharedSession> next, const std::string &noticesFrom);
    bool endedElsewhere(uint64_t number);

    const RedisEndpoint m_endpoint;
    const SharedKeys m_keys;
    Listener &m_listener;
    const FileLimits m_fileLimits;

    std::mutex m_commandMutex; // one request at a time on the connections
    RedisRouter m_commands;

    mutable std::mutex m_sessionMutex;
    std::optional<SharedSession> m_session;
    uint64_t m_replacing = 0; // a session that this process's own log-in replaces
    std::unique_ptr<SharedInbox> m_inbox;

    // Declared last, so that it stops first: it calls the listener.
    std::shared_ptr<EventStream> m_events;
    std::unique_ptr<SettingsWatcher> m_settingsWatcher;
};

} // namespace timemu
