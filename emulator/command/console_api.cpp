// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "command/console_api.h"

#include "command/console_page.h"
#include "command/identifier_bytes.h"
#include "command/service_actions.h"
#include "service/request_operations.h"
#include "service/settings_fields.h"
#include "shared_store/shared_files.h"
#include <outside_text.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <thread>

namespace timemu::command {

namespace {

using nlohmann::json;
using quorvel::text::isUtf8;

constexpr char kJson[] = "application/json";
constexpr std::chrono::milliseconds kBlock {1000};
// A comment this often on a quiet stream, so that a client that has gone
// frees its thread.
constexpr int kQuietBlocksBeforeComment = 5;
// Half of the console's threads at most follow event streams, so that the
// status and the changes always find one.
constexpr int kMaxEventStreams = 16;
// The most a route reads, unless it says otherwise: a request is refused
// before its body is read, so that no body takes more memory than that.
constexpr std::size_t kMaxBody = 1024 * 1024;
// A fixture carries the bytes of the files that its messages name, in
// base64: room for one file at the shared service's default limit, and a
// body's worth for the rest.
constexpr std::size_t kMaxFixtureBody = (FileLimits::kDefaultMaxBytes + 2) / 3 * 4 + kMaxBody;

int httpStatus(Cause cause)
{
    switch (cause) {
    case Cause::Usage:
        return 400;
    case Cause::NotFound:
        return 404;
    case Cause::Conflict:
        return 409;
    case Cause::Unreachable:
        return 503;
    case Cause::Failed:
        break;
    }
    return 500;
}

// An error's text may name what the request held: bytes that are no UTF-8
// go as U+FFFD rather than failing the answer.
void answerError(httplib::Response &response, int status, const std::string &message)
{
    response.status = status;
    response.set_content(
        json {{"error", message}}.dump(-1, ' ', false, json::error_handler_t::replace), kJson);
}

// What of the request is no UTF-8, for the error that names it; the body
// is read later, and checked then.
std::optional<std::string> notUtf8(const httplib::Request &request)
{
    if (!isUtf8(request.path))
        return std::string("the path");
    for (const auto &[name, value] : request.params) {
        if (!isUtf8(name) || !isUtf8(value))
            return std::string("the query");
    }
    if (!isUtf8(request.get_header_value("Last-Event-ID")))
        return std::string("the header Last-Event-ID");
    return std::nullopt;
}

// The request's JSON object; an empty body counts as {}.
json bodyOf(const httplib::Request &request)
{
    if (request.body.empty())
        return json::object();
    if (!isUtf8(request.body))
        throw usageError("the body holds bytes that are not UTF-8");
    json body = json::parse(request.body, nullptr, false);
    if (!body.is_object())
        throw usageError("the body must be a JSON object");
    return body;
}

// A value as the command line would have it: a string as it is, a number
// as written, so that both meet the same checks.
std::optional<std::string> optionalWord(const json &body, const char *key)
{
    const auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        return it->get<std::string>();
    if (it->is_number())
        return it->dump();
    throw usageError(std::string("\"") + key + "\" must be a string or a number");
}

std::string word(const json &body, const char *key)
{
    if (std::optional<std::string> value = optionalWord(body, key))
        return *value;
    throw usageError(std::string("\"") + key + "\" is missing");
}

// An identifier as its text, or as the bytes in hex that the status gives
// for one that is no UTF-8: "user" or "userHex".
std::string identifier(const json &body, const char *key)
{
    const std::string hexKey = key + std::string("Hex");
    if (!body.contains(hexKey))
        return word(body, key);
    if (body.contains(key))
        throw usageError(std::string("give \"") + key + "\" or \"" + hexKey + "\", not both");
    if (std::optional<std::string> bytes = bytesOfHex(word(body, hexKey.c_str())))
        return *bytes;
    throw usageError('"' + hexKey + "\" must be hex digits, two a byte");
}

using Action = std::function<std::string(const httplib::Request &request, const json &body)>;

// How an action takes its body: as a JSON object, or as it is, for one
// that reads it by rules of its own.
enum class Body { Object, AsItIs };

// Runs the action and answers with what it gives, or with its error.
httplib::Server::Handler answering(Action action, Body body = Body::Object)
{
    return [action = std::move(action), body](const httplib::Request &request, httplib::Response &response) {
        // A form of another site may post without asking first; JSON may not.
        if (!request.body.empty() && request.get_header_value("Content-Type").rfind(kJson, 0) != 0)
            return answerError(response, 415, "the body must be JSON, with Content-Type: application/json");
        try {
            const std::string content = action(request, body == Body::Object ? bodyOf(request) : json());
            response.set_content(content, kJson);
        } catch (const CommandError &error) {
            answerError(response, httpStatus(error.cause()), error.what());
        }
    };
}

std::string done()
{
    return "{}";
}

// "1700000000000-0" or "1700000000000"; "0" for the start.
bool isStreamId(const std::string &id)
{
    static const std::regex kId("[0-9]{1,20}(-[0-9]{1,20})?");
    return std::regex_match(id, kId);
}

// The stream's entries from a point, as Server-Sent Events: one event a
// line, the entry's id on its last line, so that a client that comes back
// with Last-Event-ID goes on after what it has.
class EventFeed
{
public:
    // after: an id, or "now" for the latest entry's. Fails here, with 503,
    // when Redis is unreachable.
    EventFeed(const CommandLine &service, const std::string &after, const std::atomic<bool> &stopping,
        std::shared_ptr<std::atomic<int>> open)
        : m_client(service)
        , m_last(after == kNow ? latestEventId(m_client) : after)
        , m_stopping(stopping)
        , m_open(std::move(open))
    {
        m_backlog = eventsAfter(m_client, m_last);
    }
    ~EventFeed() { --*m_open; }
    EventFeed(const EventFeed &) = delete;
    EventFeed &operator=(const EventFeed &) = delete;

    static constexpr char kNow[] = "now";

    bool feed(httplib::DataSink &sink)
    {
        if (m_stopping)
            return false;
        std::vector<EventEntry> entries;
        try {
            // What the stream holds, page by page; then what comes.
            if (!m_backlog.empty())
                entries = std::exchange(m_backlog, {});
            else if (!m_caughtUp)
                entries = eventsAfter(m_client, m_last);
            if (entries.empty()) {
                m_caughtUp = true;
                entries = waitForEvents(m_client, m_last, kBlock);
            }
        } catch (const CommandError &error) {
            // Redis went away: say so, and go on once it is back.
            const std::string text
                = "event: problem\ndata: " + json {{"error", error.what()}}.dump() + "\n\n";
            std::this_thread::sleep_for(kBlock);
            return sink.write(text.data(), text.size());
        }
        if (entries.empty()) {
            if (++m_quietBlocks < kQuietBlocksBeforeComment)
                return true;
            m_quietBlocks = 0;
            return sink.write(":\n\n", 3);
        }
        m_quietBlocks = 0;
        std::string text;
        for (const EventEntry &entry : entries) {
            std::size_t start = 0;
            while (start < entry.lines.size()) {
                const std::size_t end = std::min(entry.lines.find('\n', start), entry.lines.size());
                text += "data: " + entry.lines.substr(start, end - start) + '\n';
                start = end + 1;
                if (start >= entry.lines.size())
                    text += "id: " + entry.id + '\n';
                text += '\n';
            }
            m_last = entry.id;
        }
        return sink.write(text.data(), text.size());
    }

private:
    ServiceClient m_client;
    std::string m_last;
    const std::atomic<bool> &m_stopping;
    std::vector<EventEntry> m_backlog;
    bool m_caughtUp = false;
    int m_quietBlocks = 0;
    std::shared_ptr<std::atomic<int>> m_open; // the streams that follow now
};

void streamEvents(const ConsoleSetup &setup, const std::shared_ptr<std::atomic<int>> &open,
    const httplib::Request &request, httplib::Response &response)
{
    std::string from = request.get_header_value("Last-Event-ID");
    if (from.empty())
        from = request.has_param("from") ? request.get_param_value("from") : "0-0";
    if (!isStreamId(from) && from != EventFeed::kNow)
        return answerError(
            response, 400, "an event id looks like 1700000000000-0 (or is \"now\"), not \"" + from + '"');
    if (++*open > kMaxEventStreams) {
        --*open;
        return answerError(response, 503,
            "this console follows " + std::to_string(kMaxEventStreams)
                + " event streams already, the most it does: close one and try again");
    }
    std::shared_ptr<EventFeed> feed;
    try {
        feed = std::make_shared<EventFeed>(setup.service, from, *setup.stopping, open);
    } catch (const CommandError &error) {
        --*open;
        return answerError(response, httpStatus(error.cause()), error.what());
    }
    response.set_header("Cache-Control", "no-store");
    response.set_chunked_content_provider(
        "text/event-stream", [feed](std::size_t, httplib::DataSink &sink) { return feed->feed(sink); });
}

// Every route's method and path, so that a path which another method serves
// answers 405 with the methods that it has, not 404.
class Routes
{
public:
    explicit Routes(httplib::Server &server)
        : m_server(server)
    { }

    void add(const std::string &method, const std::string &pattern, httplib::Server::Handler handler,
        std::size_t maxBody = kMaxBody)
    {
        m_routes.push_back({method, std::regex(pattern), maxBody});
        if (method == "GET")
            m_server.Get(pattern, std::move(handler));
        else if (method == "POST")
            m_server.Post(pattern, std::move(handler));
        else if (method == "PUT")
            m_server.Put(pattern, std::move(handler));
        else
            m_server.Delete(pattern, std::move(handler));
    }

    // "GET, HEAD", "PUT, DELETE"...; empty when no route has the path.
    std::string methodsOf(const std::string &path) const
    {
        std::string methods;
        for (const Route &route : m_routes) {
            if (!std::regex_match(path, route.pattern) || methods.find(route.method) != std::string::npos)
                continue;
            methods += (methods.empty() ? "" : ", ") + route.method;
            if (route.method == "GET")
                methods += ", HEAD";
        }
        return methods;
    }

    // The most the route of the method and path reads.
    std::size_t maxBodyOf(const std::string &method, const std::string &path) const
    {
        for (const Route &route : m_routes) {
            if (route.method == method && std::regex_match(path, route.pattern))
                return route.maxBody;
        }
        return kMaxBody;
    }

    std::size_t largestBody() const
    {
        std::size_t largest = kMaxBody;
        for (const Route &route : m_routes)
            largest = std::max(largest, route.maxBody);
        return largest;
    }

private:
    struct Route {
        std::string method;
        std::regex pattern;
        std::size_t maxBody;
    };
    httplib::Server &m_server;
    std::vector<Route> m_routes;
};

// What the page takes from the console rather than spelling itself: the
// operations and the fields of the settings for every process.
std::string consoleJson(const ConsoleSetup &setup)
{
    json operations = json::array();
    for (const char *operation : kRequestOperations)
        operations.push_back(operation);
    json faultParts = json::array();
    for (const char *part : settings::kFaultParts)
        faultParts.push_back(part);
    const json fields {{"delay", settings::kDelay}, {"latency", settings::kLatency},
        {"fault", settings::kFault}, {"separator", std::string(1, settings::kSeparator)},
        {"faultParts", faultParts}};
    return json {{"namespace", setup.nameSpace}, {"service", setup.shownService}, {"operations", operations},
        {"settings", fields}}
        .dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace

void addConsoleRoutes(httplib::Server &server, const ConsoleSetup &setup)
{
    const CommandLine &service = setup.service;
    auto routes = std::make_shared<Routes>(server);
    auto openStreams = std::make_shared<std::atomic<int>>(0);

    server.set_pre_routing_handler(
        [&setup, routes](const httplib::Request &request, httplib::Response &response) {
            const bool api = request.path.rfind("/api/", 0) == 0;
            const bool changes = request.method != "GET" && request.method != "HEAD";
            if (std::optional<Refusal> refusal = setup.access->check(request, api, changes)) {
                answerError(response, refusal->status, refusal->message);
                return httplib::Server::HandlerResponse::Handled;
            }
            if (std::optional<std::string> part = notUtf8(request)) {
                answerError(response, 400, *part + " holds bytes that are not UTF-8");
                return httplib::Server::HandlerResponse::Handled;
            }
            // Before the body is read: a body without its length would be read to the largest limit.
            if (request.has_header("Transfer-Encoding")) {
                answerError(response, 411, "a body must come with its Content-Length");
                response.set_header("Connection", "close");
                return httplib::Server::HandlerResponse::Handled;
            }
            const std::size_t maxBody = routes->maxBodyOf(request.method, request.path);
            if (request.get_header_value<uint64_t>("Content-Length") > maxBody) {
                answerError(response, 413,
                    "the body is larger than " + std::to_string(maxBody / 1024 / 1024)
                        + " MiB, the most that " + request.method + ' ' + request.path + " takes");
                response.set_header("Connection", "close"); // the body is left unread
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
    server.set_error_handler([routes](const httplib::Request &request, httplib::Response &response) {
        if (!response.body.empty())
            return;
        if (response.status == 404) {
            const std::string methods = routes->methodsOf(request.path);
            if (methods.empty())
                return answerError(response, 404, "no such resource: " + request.method + ' ' + request.path);
            response.set_header("Allow", methods);
            answerError(response, 405, request.path + " takes " + methods + ", not " + request.method);
        } else {
            answerError(response, response.status, "the console could not read this request");
        }
    });
    // What failed is the console's own: no exception's text goes out.
    server.set_exception_handler(
        [](const httplib::Request &, httplib::Response &response, std::exception_ptr) {
            answerError(response, 500, "the console failed to answer this request");
        });

    for (const PageFile &file : pageFiles()) {
        routes->add("GET", file.path, [&setup, &file](const httplib::Request &, httplib::Response &response) {
            response.set_header("Cache-Control", "no-store");
            response.set_content(pageContent(file, setup.access->pageToken()), file.type);
        });
    }

    routes->add("GET", "/api/console", [&setup](const httplib::Request &, httplib::Response &response) {
        response.set_content(consoleJson(setup), kJson);
    });
    routes->add("GET", "/api/status", answering([&service](auto &, auto &) { return statusJson(service); }));
    routes->add("GET", "/api/events",
        [&setup, openStreams](const httplib::Request &request, httplib::Response &response) {
            streamEvents(setup, openStreams, request, response);
        });

    routes->add(
        "GET", "/api/export", answering([&service](auto &, auto &) { return exportedFixture(service); }));
    // The fixture is checked whole by its own rules, the path to its first
    // bad field named; it may hold files, so it may be larger than a request.
    routes->add("POST", "/api/import",
        answering(
            [&service](const httplib::Request &request, auto &) {
                importFixture(service, request.body, request.get_param_value("replace") == "1");
                return json {{"imported", true}}.dump();
            },
            Body::AsItIs),
        kMaxFixtureBody);

    routes->add("POST", "/api/send", answering([&service](auto &, const json &body) {
        sendText(service, word(body, "from"), word(body, "to"), word(body, "text"));
        return done();
    }));
    routes->add("POST", "/api/gsend", answering([&service](auto &, const json &body) {
        sendGroupText(service, word(body, "from"), word(body, "group"), word(body, "text"));
        return done();
    }));
    routes->add("POST", "/api/kick", answering([&service](auto &, const json &body) {
        kickUser(service, identifier(body, "user"));
        return done();
    }));
    routes->add("POST", "/api/reset", answering([&service](auto &, auto &) {
        resetService(service);
        return done();
    }));
    routes->add("POST", "/api/sign", answering([](auto &, const json &body) {
        return json {{"signature", signature(word(body, "user"), optionalWord(body, "expires"))}}.dump();
    }));

    routes->add("PUT", R"(/api/faults/([^/]+))",
        answering([&service](const httplib::Request &request, const json &body) {
            setFault(service, request.matches[1].str(), word(body, "share"), word(body, "code"),
                optionalWord(body, "description"));
            return done();
        }));
    routes->add(
        "DELETE", R"(/api/faults/([^/]+))", answering([&service](const httplib::Request &request, auto &) {
            removeFault(service, request.matches[1].str());
            return done();
        }));
    routes->add("DELETE", "/api/faults", answering([&service](auto &, auto &) {
        clearFaults(service);
        return done();
    }));
    routes->add("PUT", R"(/api/latency/([^/]+))",
        answering([&service](const httplib::Request &request, const json &body) {
            setLatency(service, request.matches[1].str(), word(body, "ms"));
            return done();
        }));
    routes->add(
        "DELETE", R"(/api/latency/([^/]+))", answering([&service](const httplib::Request &request, auto &) {
            setLatency(service, request.matches[1].str(), "0");
            return done();
        }));
    routes->add("PUT", "/api/delay", answering([&service](auto &, const json &body) {
        setDelay(service, word(body, "ms"));
        return done();
    }));
    routes->add("DELETE", "/api/delay", answering([&service](auto &, auto &) {
        removeDelay(service);
        return done();
    }));

    server.set_payload_max_length(routes->largestBody());
}

} // namespace timemu::command
