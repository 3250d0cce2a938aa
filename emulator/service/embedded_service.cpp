// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "service/embedded_service.h"

#include "service/emulator_variables.h"
#include "service/warning.h"
#include "json/checked_json.h"

#include <algorithm>

namespace timemu {

namespace {

// Answers service calls from state held in memory: one session, groups, waiting messages and
// files. The constructor builds that state from the environment's files and the peers' joins and
// keeps a snapshot for reset(). A call enters through answer(), which picks the handle() overload
// for its type; sends go on to sendToPeer() or sendToGroup(), and from there to react() for
// scripted peers. One non-recursive mutex guards the state: the public methods take it, and the
// private helpers must not, as they run with it held or during construction.
bool contains(const std::vector<std::string> &members, const std::string &id)
{
    return std::find(members.begin(), members.end(), id) != members.end();
}

// What the file that the variable names holds, parsed; none when it names
// none, or when it cannot be read or parsed (named on standard error).
template <typename Parsed>
Parsed parsedFile(
    EmulatorVariable variable, const char *what, Parsed (*parse)(std::string_view, std::string *))
{
    const std::optional<std::string> file = emulatorSetting(variable);
    // An unset variable gives an empty result silently; the warning is for a file that was named
    // but could not be used.
    if (!file)
        return Parsed();
    std::string text;
    // This text remains when the read fails, because parse() is then not called and cannot replace
    // it.
    std::string error = "cannot read it";
    Parsed parsed = checked::readFile(*file, &text) ? parse(text, &error) : Parsed();
    if (!parsed)
        warn(std::string("ignoring the ") + what + " \"" + *file + "\" (" + variableName(variable)
            + "): " + error);
    return parsed;
}

} // namespace

EmbeddedService::EmbeddedService()
    : m_peers(rulesFromEnvironment())
{
    // The files that the environment names are read once: reset() comes
    // back to what they gave.
    clear();
    // The fixture has to come before the joins: take() replaces m_waiting and any group it names,
    // and would wipe out the greetings and memberships that joinPeers() adds. The snapshot comes
    // last so that it holds both.
    loadStartingFixture();
    joinPeers();
    m_start = stateNow();
}

void EmbeddedService::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_user.reset();
    // Without this, a group created since the start would survive, as take() overwrites only the
    // groups its state names.
    clear();
    take(m_start);
    // The rules' counts are not part of a FixtureState, so the snapshot cannot bring them back.
    m_peers->restartCounts();
}

void EmbeddedService::joinPeers()
{
    for (const PeerRules::Greeting &join : m_peers->joins()) {
        // Creates the group when there is none yet. A peer that is already a member is not added
        // twice, but its greeting is still queued.
        std::vector<std::string> &members = m_groups[join.group];
        if (!contains(members, join.peer))
            members.push_back(join.peer);
        if (!join.text)
            continue;
        // Greeted at their next log-in, as a message sent while they were away.
        for (const std::string &member : members) {
            // The joining peer and other scripted peers are passed over. If bot joins a group of
            // ann and echo, both echo and bot being peers, only ann gets a greeting.
            if (member != join.peer && !m_peers->isPeer(member))
                m_waiting[member].push_back({join.group, kCnvGroup, {{kElemText, *join.text, {}}}});
        }
    }
}

void EmbeddedService::loadStartingFixture()
{
    if (const std::optional<FixtureState> state
        = parsedFile(EmulatorVariable::Fixture, "fixture", &parseFixture))
        take(*state);
}

std::unique_ptr<PeerRules> EmbeddedService::rulesFromEnvironment()
{
    std::unique_ptr<PeerRules> rules = parsedFile(EmulatorVariable::Peers, "rules", &PeerRules::parse);
    return rules ? std::move(rules) : PeerRules::builtIn();
}

// Groups are merged by identifier, while waiting messages, files and settings are replaced
// outright. With lobby in place and a state that names only team, both groups exist afterwards.
void EmbeddedService::take(const FixtureState &state)
{
    for (const auto &[id, members] : state.groups)
        m_groups[id] = members;
    m_waiting = state.waiting;
    m_files = state.files;
    m_settings = state.settings;
}

// Hands out a copy made under the lock; without settings the result is an empty map, not an absent
// one.
std::optional<std::map<std::string, std::string>> EmbeddedService::settingsForEveryProcess() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings;
}

// Leaves the session and the rules' counts alone; reset() deals with those itself.
void EmbeddedService::clear()
{
    const FixtureState start = startingState();
    m_groups = start.groups;
    m_waiting.clear();
    m_files.clear();
    m_settings.clear();
}

// Takes no lock, so that callers already holding the mutex can use it without a deadlock.
FixtureState EmbeddedService::stateNow() const
{
    return {m_groups, m_waiting, m_files, m_settings};
}

std::optional<FixtureState> EmbeddedService::exportState()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return stateNow();
}

Service::Import EmbeddedService::importState(const FixtureState &state, bool replace)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The comparison is with the bare starting state, not with m_start. A fixture or a peer's join
    // that changed anything is therefore enough for NotEmpty, and nothing is altered in that case.
    if (!replace && !(stateNow() == startingState()))
        return Import::NotEmpty;
    clear();
    // The session is kept: a user who is logged in now gets the messages imported for them only at
    // their next log-in.
    take(state);
    return Import::Done;
}

std::vector<Delivery> EmbeddedService::takeWaiting(const std::string &user)
{
    std::vector<Delivery> deliveries;
    const auto waiting = m_waiting.find(user);
    if (waiting == m_waiting.end())
        return deliveries;
    for (const FixtureMessage &message : waiting->second) {
        Delivery delivery {message.peer, message.conversationType, {}};
        for (const FixtureElement &element : message.elements) {
            // A file whose bytes are gone has none to download.
            const auto file = m_files.find(element.file);
            delivery.elements.push_back({element.type, element.content,
                file == m_files.end() ? nullptr : FileContent::fromBytes(file->second), {}});
        }
        deliveries.push_back(std::move(delivery));
    }
    // Erased only after the loop, which reads through this iterator. Each message is thus handed
    // out once, and a later log-in finds only what was queued since.
    m_waiting.erase(waiting);
    return deliveries;
}

void EmbeddedService::endSession()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_session keeps its number; session() reports 0 as long as there is no user.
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

EmbeddedService::Answer EmbeddedService::answer(
    const ServiceCall &call, std::chrono::steady_clock::time_point)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool needsSession = !std::holds_alternative<LoginCall>(call);
    // The handlers for every call but a log-in rely on this check: they dereference m_user without
    // testing it.
    if (needsSession && !m_user)
        return failure(kCodeNotLoggedIn);
    Answer answer = std::visit([this](const auto &c) { return handle(c); }, call);
    // Read after the handler has run, so a log-in's answer carries the new number and a log-out's
    // carries 0.
    answer.session = m_user ? m_session : 0;
    return answer;
}

EmbeddedService::Answer EmbeddedService::handle(const LoginCall &call)
{
    // A refused log-in returns before anything changes, so a session that is already open goes on.
    if (call.identifier.empty() || call.signature.empty())
        return failure(kCodeBadCredentials);
    m_user = call.identifier;
    // A log-in over an open session also takes a new number, which sets its deliveries apart from
    // those of the session it replaces.
    m_session = newSessionNumber();
    Answer answer = success();
    answer.deliveries = takeWaiting(call.identifier);
    return answer;
}

EmbeddedService::Answer EmbeddedService::handle(const LogoutCall &)
{
    m_user.reset();
    return success();
}

EmbeddedService::Answer EmbeddedService::handle(const SendCall &call)
{
    // A code of 0 means no refusal. Past this point the conversation type is either a group or
    // C2C, so the last return needs no check.
    if (const int32_t code = sendRefusal(call))
        return failure(code);
    std::vector<DeliveredElement> elements;
    for (const SentElement &sent : call.elements)
        elements.push_back({sent.type, sent.content, sent.file, {}});
    if (call.conversationType == kCnvGroup)
        return sendToGroup(call.peer, std::move(elements));
    return sendToPeer(call.peer, std::move(elements));
}

EmbeddedService::Answer EmbeddedService::sendToPeer(
    const std::string &peer, std::vector<DeliveredElement> elements)
{
    if (peer.empty())
        return failure(kCodeEmptyIdentifier);
    // A message to oneself comes back; a scripted peer answers by its rules.
    if (peer == *m_user) {
        Answer answer = success();
        answer.deliveries.push_back({peer, kCnvC2C, std::move(elements), {}});
        return answer;
    }
    std::vector<Delivery> answers;
    // In a C2C conversation the peer's identifier names the conversation too, hence twice the same
    // argument. For a name that the rules do not know, react() adds nothing and the send succeeds
    // without deliveries.
    if (const std::optional<Answer> failed = react(peer, peer, kCnvC2C, elements, &answers))
        return *failed;
    Answer answer = success();
    answer.deliveries = std::move(answers);
    return answer;
}

EmbeddedService::Answer EmbeddedService::sendToGroup(
    const std::string &groupId, std::vector<DeliveredElement> elements)
{
    auto group = m_groups.find(groupId);
    if (group == m_groups.end())
        return failure(kCodeNoSuchGroup);
    if (!contains(group->second, *m_user))
        return failure(kCodeNotMember);
    // The message reaches the other members; of them, only scripted peers
    // are here to answer, in the group.
    std::vector<Delivery> answers;
    // Members are asked in the order they joined, and the first failure ends the send. If ann
    // sends to a group of ann, echo and bot, and bot fails, echo's answer is dropped although echo
    // has already reacted.
    for (const std::string &member : group->second) {
        if (member == *m_user)
            continue;
        if (const std::optional<Answer> failed = react(member, groupId, kCnvGroup, elements, &answers))
            return *failed;
    }
    Answer answer = success();
    answer.deliveries = std::move(answers);
    return answer;
}

// An empty result means that the send goes on, whether or not the peer answered; a value is the
// failure that the caller must return as the send's answer.
std::optional<EmbeddedService::Answer> EmbeddedService::react(const std::string &peer,
    const std::string &conversation, int32_t conversationType, const std::vector<DeliveredElement> &elements,
    std::vector<Delivery> *answers)
{
    if (!m_peers->isPeer(peer))
        return std::nullopt;
    std::vector<ReceivedElement> received;
    for (const DeliveredElement &element : elements)
        received.push_back({element.type, element.content});
    const PeerReaction reaction = m_peers->react(peer, received);
    switch (reaction.kind) {
    case PeerReaction::Kind::Take:
        break;
    case PeerReaction::Kind::Fail: {
        // Only a blank to fill: the outcome is replaced by the rule's own code and description,
        // where failure() would use the code's standard description.
        Answer failed = success();
        failed.outcome = Outcome::failed(reaction.code, reaction.description);
        return failed;
    }
    case PeerReaction::Kind::Echo:
        // The answer goes to the conversation, not to the peer, so that in a group it appears
        // under the group's identifier. The original elements are used because the received copies
        // carry only type and content.
        answers->push_back({conversation, conversationType, elements, reaction.after});
        break;
    case PeerReaction::Kind::Reply:
        answers->push_back(
            {conversation, conversationType, {{kElemText, reaction.text, nullptr, {}}}, reaction.after});
        break;
    }
    return std::nullopt;
}

EmbeddedService::Answer EmbeddedService::handle(const CreateGroupCall &call)
{
    if (const int32_t code = createGroupRefusal(call))
        return failure(code);
    // Has to precede the assignment below, which would replace an existing group's members with
    // the creator alone.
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
    // The group stays even when its last member leaves: it can be joined again, and creating it
    // anew gives kCodeGroupExists.
    group->second.erase(member);
    return success();
}

EmbeddedService::Answer EmbeddedService::handle(const MemberListCall &call)
{
    auto group = m_groups.find(call.id);
    if (group == m_groups.end())
        return failure(kCodeNoSuchGroup);
    // A group that everyone has left gives a success with an empty list, unlike an unknown one.
    Answer answer = success();
    answer.outcome.members.assign(group->second.begin(), group->second.end());
    return answer;
}

EmbeddedService::Answer EmbeddedService::handle(const DownloadCall &call)
{
    // Decides only whether the element can be downloaded; the answer itself carries no bytes.
    return call.fileElement ? success() : failure(kCodeInvalidRequest);
}

} // namespace timemu
