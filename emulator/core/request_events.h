// The structured events of requests and of the service: what each one holds.
#pragma once

#include "core/emulator_state.h"

namespace timemu {

// Who acts in a request: the identifier of a log-in, otherwise the user
// logged in when it is made.
std::optional<std::string> actingUser(const ServiceCall &call, const std::optional<std::string> &sessionUser);

EventLine requestEvent(const Request &request);
// reached: how many members a group message reached, when the service counts them.
EventLine outcomeEvent(const Request &request, const Outcome &outcome, std::optional<int64_t> reached);
// A fault on purpose that failed the request.
EventLine faultEvent(const Request &request, const Outcome &failure);

// A session starting ("online") or ending ("offline") for a reason: "login",
// "logout", "replaced", "kicked", "expired", "shutdown" or "reset". request
// is 0 when no request caused it.
struct SessionChange {
    std::string user;
    bool online = false;
    const char *reason = "";
    const Request *request = nullptr;
    std::optional<WallClock::time_point> expiry;
};
EventLine sessionEvent(const SessionChange &change);

// A message that the service delivers to the user, made by the request.
EventLine deliveryEvent(const std::string &user, const Delivery &message, uint64_t request);

} // namespace timemu
