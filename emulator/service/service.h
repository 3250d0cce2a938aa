// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The messaging service behind RequestMode::Service: the embedded one, kept in
// process, or the shared one, kept in Redis for every process that names it.
// A service only decides; the caller runs the outcome and delivers the
// messages, outside the emulator's lock, which no service call is made under.
#pragma once

#include "service/fixture_state.h"
#include "service/service_calls.h"
#include <tim_emulator.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace timemu {

class EventStream;

class Service
{
public:
    struct Answer {
        Outcome outcome;
        // For the logged-in user, delivered after the outcome while the
        // session lasts.
        std::vector<Delivery> deliveries;
        uint64_t session = 0;
        // A group message on a service that cannot send it atomically: how
        // many members it reached, also when it failed part way.
        std::optional<int64_t> reached;
        // Set when the request's turn settled only what comes first: the
        // rest of the work, run apart from the other requests (each rest
        // after the one before), gives the answer.
        std::function<Answer()> rest;
    };

    // What a shared service delivers of its own accord: messages from any
    // process, for one session. Receipts are acknowledged once the observer
    // has returned from the batch; until then the messages stay in the service.
    struct Inbound {
        uint64_t session = 0;
        std::vector<Delivery> batch;
        std::vector<std::string> receipts;
        // Where the receipts are acknowledged, in the service's own terms.
        std::string mailbox;
        // Held until the batch is done with, delivered or dropped: the service
        // reads no further ahead than a few batches.
        std::shared_ptr<const void> inFlight;
    };

    // How a service hands over what it delivers of its own accord. Called on
    // a thread of the service's, without any lock of the emulator's.
    class Listener
    {
    public:
        virtual void deliver(Inbound inbound) = 0;
        // The user's session was ended from elsewhere, for the reason that a
        // session event names ("replaced", "kicked", "reset"): raise the
        // forced-offline notice.
        virtual void endedElsewhere(uint64_t session, const std::string &user, const std::string &reason) = 0;
        // The settings for every process that the service holds now, as its
        // settings hash's fields (ServiceSettings::setShared), from service.
        virtual void settingsChanged(const Service &service, const std::map<std::string, std::string> &fields)
            = 0;

    protected:
        ~Listener() = default;
    };

    virtual ~Service() = default;

    // The answers and checks that every service gives alike.
    static Answer success();
    static Answer failure(int32_t code);
    // What fails a send before its peer or group is looked at: handles that
    // were not live, no elements, a file that could not be opened, or a
    // conversation of neither kind; 0 for none.
    static int32_t sendRefusal(const SendCall &call);
    // What fails the creation of a group before its identifier is looked up:
    // an info that was not live, or no identifier; 0 for none.
    static int32_t createGroupRefusal(const CreateGroupCall &call);

    // Back to the starting state: nobody logged in, only "lobby" with "echo".
    virtual void reset() = 0;
    // due: when the answer fell due, from which a service that waits for
    // others bounds the request's time; a default time_point when it is not known.
    virtual Answer answer(const ServiceCall &call, std::chrono::steady_clock::time_point due) = 0;
    // How many sends to peers that fall due together the service answers at
    // once, through answerSends().
    virtual std::size_t sendsInFlight() const { return 1; }
    // Sends to peers (SendCall), answered as answer() would one after the
    // other, in order, each within the time of the first (due, when it fell due).
    virtual std::vector<Answer> answerSends(
        const std::vector<const ServiceCall *> &sends, std::chrono::steady_clock::time_point due);
    // Ends this process's session, as TIMUninit does.
    virtual void endSession() = 0;
    // Ends the session as a log-in of the same account elsewhere does, through
    // the service; false when the caller is to end it and raise the notice.
    virtual bool forceOffline() { return false; }
    // The current session's number, 0 when nobody is logged in. Numbers are
    // never reused, by any service of the process, so a delivery meant for an
    // ended session stays undelivered.
    virtual uint64_t session() const = 0;
    // The user of the current session, none when nobody is logged in.
    virtual std::optional<std::string> user() const = 0;
    // Messages for the current session that the service itself still holds,
    // delivered or not, until the observer returns from them.
    virtual std::size_t heldMessages() const { return 0; }
    // The observer has returned from a delivery's batch.
    virtual void acknowledge(const Inbound &delivery) { (void)delivery; }
    // The state as a fixture; none when the service cannot be read.
    virtual std::optional<FixtureState> exportState() = 0;
    enum class Import { Done, NotEmpty, Failed };
    // Loads the state into a service that holds its starting state only, or,
    // with replace, in place of what it holds; NotEmpty, changing nothing,
    // when it holds more and replace is not given.
    virtual Import importState(const FixtureState &state, bool replace) = 0;
    // The settings for every process that the service itself holds, as the
    // fields of ServiceSettings::setShared; none for a service whose
    // settings come through its listener.
    virtual std::optional<std::map<std::string, std::string>> settingsForEveryProcess() const
    {
        return std::nullopt;
    }

    // Whether the outcome of every group message counts the members that
    // it reached (Answer::reached).
    virtual bool countsMembersReached() const { return false; }

    // Where the events of a shared service go beside the event file; null
    // for a service of this process alone.
    virtual std::shared_ptr<EventStream> eventStream() const { return nullptr; }

protected:
    static uint64_t newSessionNumber();
};

} // namespace timemu
