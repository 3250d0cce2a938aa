/*
 * Turns requests, their outcomes, session changes and deliveries into event lines. The request,
 * outcome and fault events share requestLine, which puts user, operation, request number and
 * target first, so these events can be matched by number; each then appends its own fields.
 * Session and delivery events build their lines themselves, because they can occur without a
 * request.
 */
#include "core/request_events.h"

namespace timemu {

namespace {

// The peer, group or file that a request is about, under its own key.
void addTarget(EventLine &line, const ServiceCall &call)
{
    // std::visit needs a callable overload for every alternative of ServiceCall, so a new call
    // type must be given its target here. Logging in or out adds no field.
    struct Target {
        EventLine &line;
        void operator()(const LogoutCall &) const { }
        void operator()(const LoginCall &) const { }
        void operator()(const SendCall &c) const
        {
            line.text(c.conversationType == kCnvGroup ? "group" : "peer", c.peer);
        }
        void operator()(const CreateGroupCall &c) const { line.text("group", c.id); }
        void operator()(const JoinGroupCall &c) const { line.text("group", c.id); }
        void operator()(const QuitGroupCall &c) const { line.text("group", c.id); }
        void operator()(const MemberListCall &c) const { line.text("group", c.id); }
        void operator()(const DownloadCall &c) const { line.text("file", c.fileName); }
    };
    std::visit(Target {line}, call);
}

EventLine requestLine(const char *kind, const Request &request)
{
    EventLine line(kind);
    line.text("user", request.user).text("operation", request.operation).number("request",
        static_cast<int64_t>(request.id));
    addTarget(line, request.call);
    return line;
}

} // namespace

std::optional<std::string> actingUser(const ServiceCall &call, const std::optional<std::string> &sessionUser)
{
    // A log-in names its own user, who may differ from the one in the current session, if there is
    // one.
    if (const auto *login = std::get_if<LoginCall>(&call))
        return login->identifier;
    return sessionUser;
}

EventLine requestEvent(const Request &request)
{
    return requestLine("request", request);
}

EventLine outcomeEvent(const Request &request, const Outcome &outcome, std::optional<int64_t> reached)
{
    EventLine line = requestLine("outcome", request);
    // Success is written as 0 whatever outcome.code holds, and the description is added only on
    // failure.
    line.number("code", outcome.success ? 0 : outcome.code);
    if (!outcome.success)
        line.text("description", outcome.description);
    // Tests for presence, not value, so a count of 0 is still written.
    if (reached)
        line.number("reached", *reached);
    return line;
}

EventLine faultEvent(const Request &request, const Outcome &failure)
{
    EventLine line = requestLine("fault", request);
    line.number("code", failure.code).text("description", failure.description);
    return line;
}

EventLine sessionEvent(const SessionChange &change)
{
    EventLine line("session");
    line.text("user", change.user).text("state", std::string(change.online ? "online" : "offline"));
    line.text("reason", std::string(change.reason));
    // Without a causing request both fields are left out, rather than written with a number of 0.
    if (change.request)
        line.text("operation", change.request->operation)
            .number("request", static_cast<int64_t>(change.request->id));
    if (change.expiry)
        line.time("expires", *change.expiry);
    return line;
}

EventLine deliveryEvent(const std::string &user, const Delivery &message, uint64_t request)
{
    EventLine line("delivery");
    line.text("user", user).text("operation", std::string("SendMsg"));
    // Here 0 means that no request is named, and the field is omitted.
    if (request)
        line.number("request", static_cast<int64_t>(request));
    // Same rule as in addTarget: anything but a group conversation is filed under "peer".
    line.text(message.conversationType == kCnvGroup ? "group" : "peer", message.peer);
    // Only the number of elements is recorded, not their content.
    line.number("elements", static_cast<int64_t>(message.elements.size()));
    return line;
}

} // namespace timemu
