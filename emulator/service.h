// The messaging service behind RequestMode::Service: accounts, peers and
// groups, kept in process. It only decides; the caller runs the outcome and
// delivers the messages, outside the emulator's lock.
#pragma once

#include "service_calls.h"
#include "tim_emulator.h"

#include <map>

namespace timemu {

class Service
{
public:
    struct Answer {
        Outcome outcome;
        // For the logged-in user, delivered after the outcome while the
        // session lasts.
        std::vector<Delivery> deliveries;
        uint64_t session = 0;
    };

    Service();

    // Back to the starting state: nobody logged in, only "lobby" with "echo".
    void reset();
    Answer answer(const ServiceCall &call);
    // Ends the session, as a log-in of the same account elsewhere does.
    void endSession() { m_user.reset(); }
    // The current session's number, 0 when nobody is logged in. Numbers are
    // never reused, so a delivery meant for an ended session stays undelivered.
    uint64_t session() const { return m_user ? m_session : 0; }
    const std::optional<std::string> &user() const { return m_user; }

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

    std::optional<std::string> m_user;
    uint64_t m_session = 0;
    uint64_t m_lastSession = 0;
    // Members in the order they joined, by group identifier.
    std::map<std::string, std::vector<std::string>> m_groups;
};

} // namespace timemu
