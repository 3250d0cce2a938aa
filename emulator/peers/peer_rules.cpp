// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "peers/peer_rules.h"

#include "json/checked_json.h"
#include <tim.h>
#include <tim_emulator.h>

#include <set>

namespace timemu {

namespace {

using namespace checked;

// One peer, "echo", that sends back whatever it receives.
constexpr char kBuiltInRules[] = R"({"peers": [{"peer": "echo", "rules": [{"on": "any", "echo": true}]}]})";

struct Kind {
    const char *name;
    std::optional<int32_t> type;
};
// The values that "on" accepts. "any" carries no type, and react() skips its type check for a rule
// without one.
constexpr Kind kKinds[]
    = {{"any", std::nullopt}, {"text", kElemText}, {"custom", kElemCustom}, {"file", kElemFile}};

// A template's "{N}" stand for the pattern's groups ("{0}": what it
// matched), "{{" and "}}" for braces; any other brace is refused at load.
std::string templateProblem(const std::string &reply)
{
    for (std::size_t i = 0; i < reply.size(); ++i) {
        // Doubled braces are tested first, so "{{0}}" passes as the literal text {0} and not as a
        // group.
        if (reply[i] == '{' && i + 1 < reply.size() && reply[i + 1] == '{') {
            ++i;
        } else if (reply[i] == '{') {
            // The length is tested before the two characters are read. fill() relies on this
            // check: it reads the digit after a "{" without looking at the length again.
            if (i + 2 >= reply.size() || reply[i + 1] < '0' || reply[i + 1] > '9' || reply[i + 2] != '}')
                return "a \"{\" that starts no {0} to {9}; \"{{\" writes one";
            i += 2;
        } else if (reply[i] == '}') {
            if (i + 1 >= reply.size() || reply[i + 1] != '}')
                return "a \"}\" that ends no {0} to {9}; \"}}\" writes one";
            ++i;
        }
    }
    return {};
}

} // namespace

// The template must have passed templateProblem(). With group 1 matching "Ann", "Hi {1} {{ok}}"
// gives "Hi Ann {ok}".
std::string PeerRules::fill(const std::string &reply, const std::smatch *match, const std::string &whole)
{
    // One pass over the rule's own template: what a received text brings in
    // is copied, never read as a directive.
    std::string out;
    for (std::size_t i = 0; i < reply.size(); ++i) {
        if ((reply[i] == '{' || reply[i] == '}') && i + 1 < reply.size() && reply[i + 1] == reply[i]) {
            // Writes one brace and steps onto its twin, which the loop's own increment then
            // passes.
            out += reply[i++];
        } else if (reply[i] == '{') {
            const std::size_t group = static_cast<std::size_t>(reply[i + 1] - '0');
            // A group number that the pattern does not have adds nothing, and neither does a group
            // that took no part in the match. For a rule without a pattern only {0} has a value,
            // the whole text.
            if (match && group < match->size())
                out += (*match)[group].str();
            else if (!match && group == 0)
                out += whole;
            i += 2;
        } else {
            out += reply[i];
        }
    }
    return out;
}

// On a bad field the half-built rules are discarded, the result is null and *error holds the path
// and the reason. On success *error is left untouched.
std::unique_ptr<PeerRules> PeerRules::parse(std::string_view text, std::string *error)
{
    auto rules = std::make_unique<PeerRules>();
    try {
        const json root = checked::parse(text, "rules");
        object(root, "rules", {"peers"});
        const json &peers = array(*field(root, "peers", "rules", true), "peers");
        for (std::size_t i = 0; i < peers.size(); ++i) {
            const std::string path = at("peers", i);
            const json &fields = object(peers[i], path, {"peer", "rules", "join", "greet"});
            const std::string id = checked::text(*field(fields, "peer", path, true), member(path, "peer"));
            if (id.empty())
                refuse(member(path, "peer"), "empty");
            if (rules->m_peers.count(id))
                refuse(member(path, "peer"), "named twice");
            Peer peer;
            if (const json *list = field(fields, "rules", path, false)) {
                const std::string rulesPath = member(path, "rules");
                // array() runs before the first element is read, so a "rules" value of another
                // type is refused and not indexed.
                for (std::size_t k = 0; k < array(*list, rulesPath).size(); ++k)
                    peer.rules.push_back(ruleOf((*list)[k], at(rulesPath, k)));
            }
            if (const json *groups = field(fields, "join", path, false)) {
                const std::string joinPath = member(path, "join");
                for (std::size_t k = 0; k < array(*groups, joinPath).size(); ++k) {
                    std::string group = checked::text((*groups)[k], at(joinPath, k));
                    if (group.empty())
                        refuse(at(joinPath, k), "empty");
                    peer.groups.push_back(std::move(group));
                }
            }
            if (const json *greeting = field(fields, "greet", path, false)) {
                // "join" has to be read before "greet" for this test to work. An empty "join" list
                // counts as joining none.
                if (peer.groups.empty())
                    refuse(member(path, "greet"), "a peer greets the groups that it joins, and joins none");
                peer.greeting = checked::text(*greeting, member(path, "greet"));
                if (peer.greeting->empty())
                    refuse(member(path, "greet"), "empty");
            }
            // m_order keeps the order of the file for joins(), while m_peers finds a peer by its
            // id. Both get each id together, which joins() depends on.
            rules->m_order.push_back(id);
            rules->m_peers.emplace(id, std::move(peer));
        }
    } catch (const BadField &bad) {
        *error = bad.text;
        return nullptr;
    }
    return rules;
}

PeerRules::Rule PeerRules::ruleOf(const json &value, const std::string &path)
{
    const json &fields = object(value, path, {"on", "pattern", "reply", "echo", "fail", "every", "after"});
    Rule rule;
    const std::string on = checked::text(*field(fields, "on", path, true), member(path, "on"));
    bool known = false;
    for (const Kind &kind : kKinds) {
        if (on == kind.name) {
            rule.on = kind.type;
            known = true;
        }
    }
    if (!known)
        refuse(member(path, "on"), "not \"any\", \"text\", \"custom\" or \"file\"");
    if (const json *pattern = field(fields, "pattern", path, false)) {
        // A rule on "any" has no type, so it compares unequal here and may not have a pattern
        // either.
        if (rule.on != kElemText)
            refuse(member(path, "pattern"), "only a rule on \"text\" has a pattern");
        const std::string source = checked::text(*pattern, member(path, "pattern"));
        try {
            // Compiled once at load, so a bad expression is refused with its path before any
            // message arrives.
            rule.pattern.emplace(source, std::regex::ECMAScript);
        } catch (const std::regex_error &) {
            refuse(member(path, "pattern"), "not a valid regular expression (ECMAScript)");
        }
    }
    const json *reply = field(fields, "reply", path, false);
    const json *echo = field(fields, "echo", path, false);
    const json *fail = field(fields, "fail", path, false);
    // Each comparison adds 0 or 1, so a rule with none of the three sums to 0, one with both
    // "reply" and "echo" to 2, and both are refused.
    if ((reply != nullptr) + (echo != nullptr) + (fail != nullptr) != 1)
        refuse(path, "a rule needs one of \"reply\", \"echo\" and \"fail\"");
    if (reply) {
        rule.reaction.kind = PeerReaction::Kind::Reply;
        rule.reaction.text = checked::text(*reply, member(path, "reply"));
        if (const std::string problem = templateProblem(rule.reaction.text); !problem.empty())
            refuse(member(path, "reply"), problem);
    } else if (echo) {
        if (!echo->is_boolean() || !echo->get<bool>())
            refuse(member(path, "echo"), "not true");
        rule.reaction.kind = PeerReaction::Kind::Echo;
    } else {
        const std::string failPath = member(path, "fail");
        const json &failure = object(*fail, failPath, {"code", "description"});
        rule.reaction.kind = PeerReaction::Kind::Fail;
        // The range given to whole() is that of int32_t, so the cast loses nothing.
        rule.reaction.code = static_cast<int32_t>(
            whole(*field(failure, "code", failPath, true), member(failPath, "code"), INT32_MIN, INT32_MAX));
        if (rule.reaction.code == 0)
            refuse(member(failPath, "code"), "0 is no failure");
        if (const json *description = field(failure, "description", failPath, false))
            rule.reaction.description = checked::text(*description, member(failPath, "description"));
    }
    // The minimum of 1 matters, because react() takes a remainder by this number.
    if (const json *every = field(fields, "every", path, false))
        rule.every = static_cast<uint64_t>(whole(*every, member(path, "every"), 1, INT32_MAX));
    if (const json *after = field(fields, "after", path, false)) {
        if (fail)
            refuse(member(path, "after"), "a failure comes with the send's outcome, not after it");
        rule.reaction.after
            = std::chrono::milliseconds(whole(*after, member(path, "after"), 0, kMaxDelay.count()));
    }
    return rule;
}

// Goes through parse() like rules from a file, so an edit that breaks the constant shows up as a
// null result.
std::unique_ptr<PeerRules> PeerRules::builtIn()
{
    std::string error;
    return parse(kBuiltInRules, &error);
}

// Tries the peer's rules in file order, and the first that matches and is due answers. Later rules
// are then not looked at, so their counts stay as they were. The lock is needed because even a
// message that gets no answer can change a count. An unknown peer gets a default PeerReaction.
PeerReaction PeerRules::react(const std::string &peer, const std::vector<ReceivedElement> &message)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_peers.find(peer);
    if (found == m_peers.end())
        return {};
    for (Rule &rule : found->second.rules) {
        const ReceivedElement *taken = nullptr;
        std::smatch match;
        bool matched = false;
        // The first element that fits is taken, so a message adds at most one to a rule's count,
        // however many of its elements fit.
        for (const ReceivedElement &element : message) {
            if (rule.on && element.type != *rule.on)
                continue;
            if (rule.pattern) {
                // The size is tested first, so overlong content never reaches the regex. The
                // search accepts a match anywhere: "hi" also fits "this". The match keeps
                // iterators into the element's content, so fill() must use it while the message is
                // alive.
                if (!element.content || element.content->size() > kLongestMatchedText
                    || !std::regex_search(*element.content, match, *rule.pattern))
                    continue;
            }
            taken = &element;
            matched = true;
            break;
        }
        // seen goes up only for a message that matched, as the || stops before it otherwise. With
        // every at 3, the first and second matches fall through to the next rule and the third is
        // answered, then the sixth.
        if (!matched || ++rule.seen % rule.every != 0)
            continue;
        // A copy, so that filling in the text leaves the rule's template intact for the next
        // message.
        PeerReaction reaction = rule.reaction;
        if (reaction.kind == PeerReaction::Kind::Reply) {
            // An element without content makes {0} empty.
            const std::string received = taken->content.value_or(std::string());
            reaction.text = fill(rule.reaction.text, rule.pattern ? &match : nullptr, received);
        }
        return reaction;
    }
    return {};
}

// Takes no lock: it reads ids, groups and greetings, which parse() fills in, while react() and
// restartCounts() change only the counts. A peer in two groups gives two entries with the same
// greeting.
std::vector<PeerRules::Greeting> PeerRules::joins() const
{
    std::vector<Greeting> joins;
    for (const std::string &id : m_order) {
        const Peer &peer = m_peers.at(id);
        for (const std::string &group : peer.groups)
            joins.push_back({id, group, peer.greeting});
    }
    return joins;
}

// Uses the same lock as react(), so no message sees some counts reset and others not. A rule with
// every at 3 then needs three new matches before it answers.
void PeerRules::restartCounts()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto &[id, peer] : m_peers) {
        for (Rule &rule : peer.rules)
            rule.seen = 0;
    }
}

} // namespace timemu
