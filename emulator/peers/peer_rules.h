// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Scripted peers: how the peers of a rules file answer what they receive.
// A peer's rules are tried in order for each message; the first that takes
// it decides. The built-in "echo" is the default rules file.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace timemu {

// Texts longer than this match no pattern: the regex engine's time and
// stack grow with what it reads, and a received text is outside input.
constexpr std::size_t kLongestMatchedText = 1024;

struct ReceivedElement {
    int32_t type = 0;
    std::optional<std::string> content;
};

// What a peer does with a message.
struct PeerReaction {
    enum class Kind {
        Take, // nothing comes back
        Reply, // a text comes back
        Echo, // the same elements come back
        Fail, // the send fails
    } kind
        = Kind::Take;
    std::string text; // Reply
    int32_t code = 0; // Fail
    std::optional<std::string> description; // Fail
    std::chrono::milliseconds after {}; // Reply and Echo: beyond the service delay
};

class PeerRules
{
public:
    // The rules of a rules file, checked whole; null with *error naming the
    // path to the first bad field and what is wrong with it.
    static std::unique_ptr<PeerRules> parse(std::string_view text, std::string *error);
    // "echo" answers every message with the same elements.
    static std::unique_ptr<PeerRules> builtIn();

    bool isPeer(const std::string &id) const { return m_peers.count(id) != 0; }
    // The peers in the file's order.
    const std::vector<std::string> &peers() const { return m_order; }
    // How peer answers a message; Take for one that is no peer of the rules.
    // Counts the message for the rules that count.
    PeerReaction react(const std::string &peer, const std::vector<ReceivedElement> &message);

    // The groups that each peer joins when the service starts, and its
    // greeting there.
    struct Greeting {
        std::string peer;
        std::string group;
        std::optional<std::string> text;
    };
    std::vector<Greeting> joins() const;

    // Every rule counts from its first message again.
    void restartCounts();

private:
    struct Rule {
        std::optional<int32_t> on; // an element type; none: any message
        std::optional<std::regex> pattern;
        PeerReaction reaction;
        uint64_t every = 1;
        uint64_t seen = 0;
    };
    struct Peer {
        std::vector<Rule> rules;
        std::vector<std::string> groups;
        std::optional<std::string> greeting;
    };

    static Rule ruleOf(const nlohmann::json &value, const std::string &path);
    static std::string fill(const std::string &reply, const std::smatch *match, const std::string &whole);

    std::mutex m_mutex; // the rules' counts
    std::map<std::string, Peer> m_peers;
    std::vector<std::string> m_order; // peers in the file's order, for their joins
};

} // namespace timemu
