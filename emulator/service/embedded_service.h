// The embedded service: accounts, peers and groups, kept in process.
#pragma once

#include "service/service.h"

#include <map>
#include <mutex>
#include <optional>

namespace timemu {

class EmbeddedService : public Service
{
public:
    EmbeddedService();

    void reset() override;
    Answer answer(const ServiceCall &call, std::chrono::steady_clock::time_point due) override;
    void endSession() override;
    uint64_t session() const override;
    std::optional<std::string> user() const override;

private:
    Answer handle(const LoginCall &call);
    Answer handle(const LogoutCall &call);
    Answer handle(const SendCall &call);
    Answer handle(const CreateGroupCall &call);
    Answer handle(const JoinGroupCall &call);
    Answer handle(const QuitGroupCall &call);
    Answer handle(const MemberListCall &call);
    Answer handle(const DownloadCall &call);

    Answer sendToPeer(const std::string &peer, std::vector<DeliveredElement> elements) const;
    Answer sendToGroup(const std::string &groupId, std::vector<DeliveredElement> elements) const;

    mutable std::mutex m_mutex;
    std::optional<std::string> m_user;
    uint64_t m_session = 0;
    // Members in the order they joined, by group identifier.
    std::map<std::string, std::vector<std::string>> m_groups;
};

} // namespace timemu
