#include "service/embedded_service.h"

#include <algorithm>

namespace timemu {

namespace {

constexpr char kEcho[] = "echo";
constexpr char kLobby[] = "lobby";

Service::Answer failure(int32_t code)
{
    return {Outcome::failed(code, codeDescription(code)), {}, 0, std::nullopt};
}

Service::Answer success()
{
    return {Outcome::succeeded(), {}, 0, std::nullopt};
}

bool contains(const std::vector<std::string> &members, const std::string &id)
{
    return std::find(members.begin(), members.end(), id) != members.end();
}

} // namespace

EmbeddedService::EmbeddedService()
{
    reset();
}

void EmbeddedService::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_user.reset();
    m_groups.clear();
    m_groups[kLobby] = {kEcho};
}

void EmbeddedService::endSession()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_user.reset();
}

uint64_t EmbeddedService::session() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_user ? m_session : 0;
}

std::optional<std::string> EmbeddedService::user() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_user;
}

EmbeddedService::Answer EmbeddedService::answer(const ServiceCall &call, std::chrono::steady_clock::time_point)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool needsSession = !std::holds_alternative<LoginCall>(call);
    if (needsSession && !m_user)
        return failure(kCodeNotLoggedIn);
    Answer answer = std::visit([this](const auto &c) { return handle(c); }, call);
    answer.session = m_user ? m_session : 0;
    return answer;
}

EmbeddedService::Answer EmbeddedService::handle(const LoginCall &call)
{
    if (call.identifier.empty() || call.signature.empty())
        return failure(kCodeBadCredentials);
    m_user = call.identifier;
    m_session = newSessionNumber();
    return success();
}

EmbeddedService::Answer EmbeddedService::handle(const LogoutCall &)
{
    m_user.reset();
    return success();
}

EmbeddedService::Answer EmbeddedService::handle(const SendCall &call)
{
    if (!call.valid)
        return failure(kCodeInvalidRequest);
    if (call.elements.empty())
        return failure(kCodeEmptyMessage);
    std::vector<DeliveredElement> elements;
    for (const SentElement &sent : call.elements) {
        if (sent.type == kElemFile && sent.fileError != 0)
            return failure(sent.fileError);
        elements.push_back({sent.type, sent.content, sent.file, {}});
    }
    switch (call.conversationType) {
    case kCnvC2C:
        return sendToPeer(call.peer, std::move(elements));
    case kCnvGroup:
        return sendToGroup(call.peer, std::move(elements));
    }
    return failure(kCodeInvalidRequest);
}

EmbeddedService::Answer EmbeddedService::sendToPeer(const std::string &peer, std::vector<DeliveredElement> elements) const
{
    if (peer.empty())
        return failure(kCodeEmptyIdentifier);
    Answer answer = success();
    // A message to oneself comes back; "echo" answers with the same message.
    if (peer == *m_user || peer == kEcho)
        answer.deliveries.push_back({peer, kCnvC2C, std::move(elements)});
    return answer;
}

EmbeddedService::Answer EmbeddedService::sendToGroup(const std::string &groupId, std::vector<DeliveredElement> elements) const
{
    auto group = m_groups.find(groupId);
    if (group == m_groups.end())
        return failure(kCodeNoSuchGroup);
    if (!contains(group->second, *m_user))
        return failure(kCodeNotMember);
    Answer answer = success();
    // The message reaches the other members; of them, only "echo" is here to
    // answer, in the group.
    if (*m_user != kEcho && contains(group->second, kEcho))
        answer.deliveries.push_back({groupId, kCnvGroup, std::move(elements)});
    return answer;
}

EmbeddedService::Answer EmbeddedService::handle(const CreateGroupCall &call)
{
    if (!call.valid)
        return failure(kCodeInvalidRequest);
    if (call.id.empty())
        return failure(kCodeEmptyIdentifier);
    if (m_groups.count(call.id))
        return failure(kCodeGroupExists);
    m_groups[call.id] = {*m_user};
    return success();
}

EmbeddedService::Answer EmbeddedService::handle(const JoinGroupCall &call)
{
    auto group = m_groups.find(call.id);
    if (group == m_groups.end())
        return failure(kCodeNoSuchGroup);
    if (contains(group->second, *m_user))
        return failure(kCodeAlreadyMember);
    group->second.push_back(*m_user);
    return success();
}

EmbeddedService::Answer EmbeddedService::handle(const QuitGroupCall &call)
{
    auto group = m_groups.find(call.id);
    if (group == m_groups.end())
        return failure(kCodeNoSuchGroup);
    auto member = std::find(group->second.begin(), group->second.end(), *m_user);
    if (member == group->second.end())
        return failure(kCodeNotMember);
    group->second.erase(member);
    return success();
}

EmbeddedService::Answer EmbeddedService::handle(const MemberListCall &call)
{
    auto group = m_groups.find(call.id);
    if (group == m_groups.end())
        return failure(kCodeNoSuchGroup);
    Answer answer = success();
    answer.outcome.members.assign(group->second.begin(), group->second.end());
    return answer;
}

EmbeddedService::Answer EmbeddedService::handle(const DownloadCall &call)
{
    return call.fileElement ? success() : failure(kCodeInvalidRequest);
}

} // namespace timemu
