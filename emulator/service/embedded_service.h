// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The embedded service: accounts, peers and groups, kept in process.
#pragma once

#include "peers/peer_rules.h"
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
    std::optional<FixtureState> exportState() override;
    Import importState(const FixtureState &state, bool replace) override;
    std::optional<std::map<std::string, std::string>> settingsForEveryProcess() const override;

private:
    Answer handle(const LoginCall &call);
    Answer handle(const LogoutCall &call);
    Answer handle(const SendCall &call);
    Answer handle(const CreateGroupCall &call);
    Answer handle(const JoinGroupCall &call);
    Answer handle(const QuitGroupCall &call);
    Answer handle(const MemberListCall &call);
    Answer handle(const DownloadCall &call);

    // Back to lobby and echo, without the lock.
    void clear();
    // Loads the fixture that QUORVEL_EMULATOR_FIXTURE names, if any; names
    // one that cannot be read on standard error, and leaves it out.
    void loadStartingFixture();
    // QUORVEL_EMULATOR_PEERS's rules, or the built-in ones when it names none
    // or one that cannot be read or checked (named on standard error).
    static std::unique_ptr<PeerRules> rulesFromEnvironment();

    FixtureState stateNow() const;
    // The fixture's state over the starting one, without the lock.
    void take(const FixtureState &state);
    std::vector<Delivery> takeWaiting(const std::string &user);

    Answer sendToPeer(const std::string &peer, std::vector<DeliveredElement> elements);
    Answer sendToGroup(const std::string &groupId, std::vector<DeliveredElement> elements);
    // How a scripted peer answers a message in a conversation: its answer
    // added to answers, or the send's failure.
    std::optional<Answer> react(const std::string &peer, const std::string &conversation,
        int32_t conversationType, const std::vector<DeliveredElement> &elements,
        std::vector<Delivery> *answers);
    // The peers of the rules join their groups, and greet them.
    void joinPeers();

    mutable std::mutex m_mutex;
    std::optional<std::string> m_user;
    uint64_t m_session = 0;
    // Members in the order they joined, by group identifier.
    std::map<std::string, std::vector<std::string>> m_groups;
    // What a fixture left: messages for users, delivered at their log-in;
    // the files they name; the settings for every process.
    std::map<std::string, std::vector<FixtureMessage>> m_waiting;
    std::map<std::string, std::string> m_files;
    std::map<std::string, std::string> m_settings;
    const std::unique_ptr<PeerRules> m_peers;
    // Where reset() comes back to: lobby and echo, the fixture and the
    // peers' joins.
    FixtureState m_start;
};

} // namespace timemu
