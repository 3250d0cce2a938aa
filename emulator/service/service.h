// The messaging service behind RequestMode::Service: the embedded one, kept in
// process, or the shared one, kept in Redis for every process that names it.
// A service only decides; the caller runs the outcome and delivers the
// messages, outside the emulator's lock, which no service call is made under.
#pragma once

#include "service/service_calls.h"
#include <tim_emulator.h>

#include <chrono>
#include <cstdint>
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
    };

    // What a shared service delivers of its own accord: messages from any
    // process, for one session. Receipts are acknowledged once the observer
    // has returned from the batch; until then the messages stay in the service.
    struct Inbound {
        uint64_t session = 0;
        std::vector<Delivery> batch;
        std::vector<std::string> receipts;
    };

    // How a service hands over what it delivers of its own accord. Called on
    // a thread of the service's, without any lock of the emulator's.
    class Listener
    {
    public:
        virtual void deliver(Inbound inbound) = 0;
        // The user's session was ended from elsewhere: raise the
        // forced-offline notice.
        virtual void endedElsewhere(uint64_t session, const std::string &user) = 0;
        // The settings for every process that the service holds now, as its
        // control hash's fields (ServiceSettings::setShared), from service.
        virtual void settingsChanged(const Service &service, const std::map<std::string, std::string> &fields) = 0;

    protected:
        ~Listener() = default;
    };

    virtual ~Service() = default;

    // Back to the starting state: nobody logged in, only "lobby" with "echo".
    virtual void reset() = 0;
    // due: when the answer fell due, from which a service that waits for
    // others bounds the request's time; a default time_point when it is not known.
    virtual Answer answer(const ServiceCall &call, std::chrono::steady_clock::time_point due) = 0;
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
    // The observer has returned from a delivery's batch.
    virtual void acknowledge(const Inbound &delivery) { (void)delivery; }
    // Where the events of a shared service go beside the event file; null
    // for a service of this process alone.
    virtual std::shared_ptr<EventStream> eventStream() const { return nullptr; }

protected:
    static uint64_t newSessionNumber();
};

} // namespace timemu
