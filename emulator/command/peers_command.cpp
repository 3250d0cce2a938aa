// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// quorvel-emulator peers FILE: the scripted peers of a rules file as sessions
// of the shared service, each logged in as a process of the service logs in,
// answering what reaches its inbox by its rules, until SIGINT or SIGTERM.
#include "command/service_actions.h"
#include "command/subcommands.h"
#include "peers/peer_rules.h"
#include "shared_store/shared_lifetimes.h"
#include "shared_store/shared_message.h"
#include "shared_store/shared_routes.h"
#include "shared_store/shared_scripts.h"
#include <tim.h>

#include <outside_text.h>

#include <hiredis/hiredis.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace timemu::command {

using quorvel::text::visibleText;

namespace {

using quorvel::text::visibleText;

// Keeps the peers of a rules file logged in and answering, in one polling loop on the main thread.
// runPeers parses the rules, logs the peers in, lets them join their groups, and then enters
// PeerRunner::run. Each round reads the inboxes, queues the answers with their times, sends those
// that are due, and renews the leases now and then. A second thread does nothing but wait for a
// signal and set the flag that ends the loop, after which the live sessions log out.
constexpr std::chrono::milliseconds kPoll {50};
// As long as a request of the service has.
constexpr std::chrono::milliseconds kWriteTime {1800};
// Counted from the same moment as kWriteTime, which leaves 700 ms after the write's deadline for
// its reply to arrive.
constexpr std::chrono::milliseconds kAnswerTime {2500};
// The service's own "echo" answers for itself.
constexpr char kEcho[] = "echo";

// Four values of eight zero-padded digits make 32 characters; the 33rd is the terminator.
std::string randomHex()
{
    std::random_device device;
    char text[33];
    std::snprintf(text, sizeof text, "%08x%08x%08x%08x", device(), device(), device(), device());
    return text;
}

std::string hostName()
{
    // Zeroed, with the last byte kept from gethostname, so the name is terminated even if it is
    // cut to fit.
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// The token and since of the log-in are sent again unchanged at each renewal. A session that ended
// keeps its place in the list with live false, and reading, renewing and logging out pass over it.
struct Session {
    std::string peer;
    std::string token;
    std::string since;
    // The id of the last inbox entry read. "0-0" lies before any entry, so the first read also
    // returns what waited before the log-in.
    std::string lastRead = "0-0";
    bool live = true;
};

// An answer that waits for its time.
struct Pending {
    // On the steady clock, so setting the system time neither delays an answer nor sends it early.
    std::chrono::steady_clock::time_point due;
    std::vector<std::string> receivers;
    RedisArguments fields;
};

// Holds the sessions and the waiting answers without a lock, so its methods belong on one thread.
// Call logIn for the peers first, then join, then run, and logOut once run has returned.
class PeerRunner
{
public:
    PeerRunner(const CommandLine &line, PeerRules &rules)
        : m_client(line)
        , m_rules(rules)
        , m_host(hostName())
        , m_pid(std::to_string(getpid()))
        , m_lease(SharedLifetimes::fromEnvironment().lease)
    { }

    void logIn(const std::string &peer)
    {
        Session session {peer, randomHex(), std::to_string(nowMs()), "0-0", true};
        // Messages that waited for the peer come first, as at any log-in.
        write(scripts::kLogIn, peer,
            {m_client.keys().session(peer), m_client.keys().notices(peer), m_client.keys().inbox(peer)},
            {session.token, session.since, m_host, m_pid, std::to_string(m_lease.count())});
        // Reached only when the log-in went through, since write throws otherwise.
        m_sessions.push_back(std::move(session));
    }

    // Tries to create the group first, and joins it when the script's result is anything but "0".
    // Both writes are marked under the group's request key rather than the peer's.
    void join(const PeerRules::Greeting &join)
    {
        const SharedKeys &keys = m_client.keys();
        const RedisArguments groupKeys {keys.group(join.group), keys.members(join.group)};
        // Made by the peer when there is none; 70011 (a member already) is fine.
        const std::string created
            = write(scripts::kCreateGroup, join.peer, groupKeys, {join.peer}, 'g', join.group);
        if (created != "0")
            write(scripts::kJoinGroup, join.peer, groupKeys, {join.peer}, 'g', join.group);
        if (!join.text)
            return;
        Message greeting {join.group, kCnvGroup, {{kElemText, *join.text, {}}}};
        // Read after the join, so the list is the group's membership at the time of the greeting;
        // the peer itself gets no copy.
        for (const std::string &member : members(join.group)) {
            if (member != join.peer)
                m_client.deliver(member, messageFields(greeting));
        }
    }

    // Until stopping: reads, answers, renews the leases.
    void run(const std::atomic<bool> &stopping)
    {
        // A quarter of the lease leaves room for slow rounds before it runs out: a lease of 60 s
        // would be renewed about every 15 s.
        auto renewal = std::chrono::steady_clock::now() + m_lease / 4;
        while (!stopping) {
            for (Session &session : m_sessions) {
                if (session.live)
                    read(session);
            }
            sendWhatIsDue();
            if (std::chrono::steady_clock::now() >= renewal) {
                renew();
                renewal = std::chrono::steady_clock::now() + m_lease / 4;
            }
            // Sets how finely the loop keeps time: an answer leaves in the first round after it is
            // due, and a stop is noticed when the next round would begin.
            std::this_thread::sleep_for(kPoll);
        }
    }

    // Answers still waiting when the loop ended are not sent.
    void logOut()
    {
        for (const Session &session : m_sessions) {
            if (!session.live)
                continue;
            const SharedKeys &keys = m_client.keys();
            write(scripts::kLogOut, session.peer,
                {keys.session(session.peer), keys.notices(session.peer), keys.inbox(session.peer)},
                {session.token});
        }
    }

private:
    static long long nowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    // A write of the service's scripts, marked in the tag of kind and owner;
    // its result.
    std::string write(const RedisScript &script, const std::string &peer, const RedisArguments &keys,
        const RedisArguments &arguments, char kind = 'u', const std::string &owner = {})
    {
        // The counter gives each write of this process its own id, such as "peers:box:812:1" for
        // the first one on host "box" with pid 812. The id precedes the script's other arguments,
        // as the request key precedes its other keys.
        const std::string request = "peers:" + m_host + ':' + m_pid + ':' + std::to_string(++m_requests);
        RedisArguments marked {
            kind == 'g' ? m_client.keys().groupRequests(owner) : m_client.keys().userRequests(peer)};
        marked.insert(marked.end(), keys.begin(), keys.end());
        RedisArguments requested {request};
        requested.insert(requested.end(), arguments.begin(), arguments.end());
        const auto now = std::chrono::steady_clock::now();
        const RedisReply reply
            = m_client.router().scriptUntil(script, marked, requested, now + kWriteTime, now + kAnswerTime);
        if (isError(reply))
            throw m_client.unreachable();
        // A write that was taken answers with an array of 1 and its result; any other answer that
        // is no error is reported as too late.
        if (reply->type != REDIS_REPLY_ARRAY || reply->elements < 2 || integerOf(reply->element[0]) != 1)
            throw CommandError(
                kExitFailed, "the service at " + m_client.endpoint().shown() + " took a write too late");
        return stringOf(reply->element[1]);
    }

    // A group without a list gives no ids, because Redis answers LRANGE on a missing key with an
    // empty array.
    std::vector<std::string> members(const std::string &group)
    {
        const RedisReply list = m_client.run({"LRANGE", m_client.keys().members(group), "0", "-1"});
        std::vector<std::string> ids;
        for (std::size_t i = 0; list->type == REDIS_REPLY_ARRAY && i < list->elements; ++i)
            ids.push_back(stringOf(list->element[i]));
        return ids;
    }

    // Takes at most 100 entries a round, so a full inbox does not keep the other peers waiting;
    // the rest come in the next round. The XREAD has no BLOCK for the same reason.
    void read(Session &session)
    {
        const std::string inbox = m_client.keys().inbox(session.peer);
        const RedisReply reply = m_client.run({"XREAD", "COUNT", "100", "STREAMS", inbox, session.lastRead});
        if (reply->type != REDIS_REPLY_ARRAY || reply->elements == 0)
            return;
        const redisReply *entries = reply->element[0]->element[1];
        RedisArguments read {"XDEL", inbox};
        for (std::size_t i = 0; i < entries->elements; ++i) {
            const redisReply *entry = entries->element[i];
            // Moved on and marked for deletion before decoding, so an entry that gives no message
            // is not read again.
            session.lastRead = stringOf(entry->element[0]);
            read.push_back(session.lastRead);
            if (const std::optional<Delivery> message = messageOfFields(entry->element[1]))
                answer(session.peer, *message);
        }
        // Handled: acknowledged, as a session's observer returning from them.
        m_client.run(read);
    }

    // Queues the reaction's answer and sends nothing itself; sendWhatIsDue delivers it. A delivery
    // that names no peer has no conversation to answer in and is dropped.
    void answer(const std::string &peer, const Delivery &message)
    {
        if (!message.peer)
            return;
        std::vector<ReceivedElement> received;
        for (const DeliveredElement &element : message.elements)
            received.push_back({element.type, element.content});
        const PeerReaction reaction = m_rules.react(peer, received);
        Delivery reply;
        switch (reaction.kind) {
        case PeerReaction::Kind::Take:
        case PeerReaction::Kind::Fail: // the send's outcome came from its own process
            return;
        case PeerReaction::Kind::Echo:
            // Copies the whole message for its elements; the peer and conversation type are set
            // anew below.
            reply = message;
            break;
        case PeerReaction::Kind::Reply:
            reply.elements.push_back({kElemText, reaction.text, nullptr, {}});
            break;
        }
        Pending pending;
        // With a delay of zero the answer still leaves in this round, because run calls
        // sendWhatIsDue after the reads.
        pending.due = std::chrono::steady_clock::now() + reaction.after;
        if (message.conversationType == kCnvGroup) {
            reply.peer = *message.peer;
            reply.conversationType = kCnvGroup;
            // The receivers are fixed now, not when the answer is due: a member who joins during
            // the delay does not get it. The sender, if a member, does.
            const std::vector<std::string> all = members(*message.peer);
            for (const std::string &member : all) {
                if (member != peer)
                    pending.receivers.push_back(member);
            }
        } else {
            // The route gives both the inbox to deliver to and the peer that the message names
            // there, which need not be the same identifier.
            const PeerRoute route = peerRoute(peer, *message.peer);
            reply.peer = route.peer;
            reply.conversationType = kCnvC2C;
            pending.receivers.push_back(route.receiver);
        }
        pending.fields = messageFields(reply);
        m_pending.push_back(std::move(pending));
    }

    // Looks through the whole list, since it is in order of arrival and not of due time: an answer
    // due at once may stand behind one due in five seconds.
    void sendWhatIsDue()
    {
        const auto now = std::chrono::steady_clock::now();
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->due > now) {
                ++it;
                continue;
            }
            for (const std::string &receiver : it->receivers)
                m_client.deliver(receiver, it->fields);
            // erase returns the following element, so this path must not advance the iterator
            // again.
            it = m_pending.erase(it);
        }
    }

    // Presents each live session's own token to the resume script. The integer 1 means that the
    // session still holds; any other reply ends it here and is printed as the reason.
    void renew()
    {
        const SharedKeys &keys = m_client.keys();
        for (Session &session : m_sessions) {
            if (!session.live)
                continue;
            const RedisReply reply = m_client.script(scripts::kResume,
                {keys.session(session.peer), keys.notices(session.peer), keys.inbox(session.peer),
                    keys.userRequests(session.peer)},
                {session.token, session.since, m_host, m_pid, std::to_string(m_lease.count())});
            if (reply->type == REDIS_REPLY_INTEGER && reply->integer == 1)
                continue;
            // Ended elsewhere: a log-in of the same identifier, a kick, a reset.
            session.live = false;
            std::printf("quorvel-emulator peers: %s's session ended (%s)\n",
                visibleText(session.peer).c_str(), visibleText(stringOf(reply.get())).c_str());
            std::fflush(stdout);
        }
    }

    ServiceClient m_client;
    // A reference: the rules must outlive the runner, as they do in runPeers, where the runner's
    // scope lies inside theirs.
    PeerRules &m_rules;
    const std::string m_host;
    const std::string m_pid;
    const std::chrono::milliseconds m_lease;
    std::vector<Session> m_sessions;
    std::vector<Pending> m_pending;
    uint64_t m_requests = 0;
};

} // namespace

int runPeers(const CommandLine &line)
{
    // Read and parsed before the thread starts, so a bad file can throw with no thread to join.
    const std::string text = fileContent(line.words[1]);
    std::string error;
    const std::unique_ptr<PeerRules> rules = PeerRules::parse(text, &error);
    if (!rules)
        throw usageError(error);

    // SIGINT and SIGTERM end the peers in order: each logs out.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked before the thread is created, which inherits the mask. sigwait needs the signals
    // blocked, and an unblocked one would end the process before the peers log out.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::atomic<bool> stopping {false};
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&signals, &signal);
        stopping = true;
    });
    // The exchange tells whether a signal came. If the flag was still false, the thread is waiting
    // in sigwait and the SIGTERM sent to it alone wakes it; if it was true, joining is enough.
    const auto stopStopper = [&] {
        if (!stopping.exchange(true))
            pthread_kill(stopper.native_handle(), SIGTERM);
        stopper.join();
    };

    try {
        PeerRunner runner(line, *rules);
        std::string names;
        for (const std::string &peer : rules->peers()) {
            if (peer == kEcho)
                continue;
            runner.logIn(peer);
            names += (names.empty() ? "" : ", ") + visibleText(peer);
        }
        // Only after all the log-ins, so that a greeting finds the other peers of the file with
        // their sessions in place.
        for (const PeerRules::Greeting &join : rules->joins())
            runner.join(join);
        std::printf("quorvel-emulator peers: %s logged in\n", names.c_str());
        std::fflush(stdout);
        runner.run(stopping);
        runner.logOut();
    } catch (...) {
        // Needed on this path too: destroying a thread that is still joinable would terminate the
        // process and lose the error.
        stopStopper();
        throw;
    }
    stopStopper();
    return 0;
}

} // namespace timemu::command
