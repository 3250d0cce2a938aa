// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "command/console_api.h"

#include "command/console_page.h"
#include "command/service_actions.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <thread>

namespace timemu::command {

namespace {

using nlohmann::json;

constexpr char kJson[] = "application/json";
constexpr std::chrono::milliseconds kBlock {1000};
// A comment this often on a quiet stream, so that a client that has gone
// frees its thread.
constexpr int kQuietBlocksBeforeComment = 5;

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

void answerError(httplib::Response &response, int status, const std::string &message)
{
    response.status = status;
    response.set_content(json {{"error", message}}.dump(), kJson);
}

// The request's JSON object; an empty body counts as {}.
json bodyOf(const httplib::Request &request)
{
    if (request.body.empty())
        return json::object();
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

using Action = std::function<std::string(const httplib::Request &request, const json &body)>;

// Runs the action and answers with what it gives, or with its error.
httplib::Server::Handler answering(Action action)
{
    return [action = std::move(action)](const httplib::Request &request, httplib::Response &response) {
        // A form of another site may post without asking first; JSON may not.
        if (!request.body.empty() && request.get_header_value("Content-Type").rfind(kJson, 0) != 0)
            return answerError(response, 415, "the body must be JSON, with Content-Type: application/json");
        try {
            const std::string content = action(request, bodyOf(request));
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
    EventFeed(const CommandLine &service, std::string after, const std::atomic<bool> &stopping)
        : m_client(service)
        , m_last(std::move(after))
        , m_stopping(stopping)
    {
        m_backlog = eventsAfter(m_client, m_last); // fails here, with 503, when Redis is unreachable
    }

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
};

void streamEvents(const ConsoleSetup &setup, const httplib::Request &request, httplib::Response &response)
{
    std::string from = request.get_header_value("Last-Event-ID");
    if (from.empty())
        from = request.has_param("from") ? request.get_param_value("from") : "0-0";
    if (!isStreamId(from))
        return answerError(response, 400, "an event id looks like 1700000000000-0, not \"" + from + '"');
    std::shared_ptr<EventFeed> feed;
    try {
        feed = std::make_shared<EventFeed>(setup.service, from, *setup.stopping);
    } catch (const CommandError &error) {
        return answerError(response, httpStatus(error.cause()), error.what());
    }
    response.set_header("Cache-Control", "no-store");
    response.set_chunked_content_provider(
        "text/event-stream", [feed](std::size_t, httplib::DataSink &sink) { return feed->feed(sink); });
}

} // namespace

void addConsoleRoutes(httplib::Server &server, const ConsoleSetup &setup)
{
    const CommandLine &service = setup.service;

    server.set_pre_routing_handler([&setup](const httplib::Request &request, httplib::Response &response) {
        const bool api = request.path.rfind("/api/", 0) == 0;
        const bool changes = request.method != "GET" && request.method != "HEAD";
        if (std::optional<Refusal> refusal = setup.access->check(request, api, changes)) {
            answerError(response, refusal->status, refusal->message);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_error_handler([](const httplib::Request &request, httplib::Response &response) {
        if (response.body.empty() && response.status == 404)
            answerError(response, 404, "no such resource: " + request.method + ' ' + request.path);
    });

    for (const PageFile &file : pageFiles()) {
        server.Get(file.path, [&setup, &file](const httplib::Request &, httplib::Response &response) {
            response.set_header("Cache-Control", "no-store");
            response.set_content(pageContent(file, setup.access->pageToken()), file.type);
        });
    }

    server.Get("/api/console", [&setup](const httplib::Request &, httplib::Response &response) {
        response.set_content(
            json {{"namespace", setup.nameSpace}, {"service", setup.shownService}}.dump(), kJson);
    });
    server.Get("/api/status", answering([&service](auto &, auto &) { return statusJson(service); }));
    server.Get("/api/events", [&setup](const httplib::Request &request, httplib::Response &response) {
        streamEvents(setup, request, response);
    });

    server.Get("/api/export", answering([&service](auto &, auto &) { return exportedFixture(service); }));
    server.Post("/api/import", answering([&service](const httplib::Request &request, auto &) {
        importFixture(service, request.body, request.get_param_value("replace") == "1");
        return json {{"imported", true}}.dump();
    }));

    server.Post("/api/send", answering([&service](auto &, const json &body) {
        sendText(service, word(body, "from"), word(body, "to"), word(body, "text"));
        return done();
    }));
    server.Post("/api/gsend", answering([&service](auto &, const json &body) {
        sendGroupText(service, word(body, "from"), word(body, "group"), word(body, "text"));
        return done();
    }));
    server.Post("/api/kick", answering([&service](auto &, const json &body) {
        kickUser(service, word(body, "user"));
        return done();
    }));
    server.Post("/api/reset", answering([&service](auto &, auto &) {
        resetService(service);
        return done();
    }));
    server.Post("/api/sign", answering([](auto &, const json &body) {
        return json {{"signature", signature(word(body, "user"), optionalWord(body, "expires"))}}.dump();
    }));

    server.Put(
        R"(/api/faults/([^/]+))", answering([&service](const httplib::Request &request, const json &body) {
            setFault(service, request.matches[1].str(), word(body, "share"), word(body, "code"),
                optionalWord(body, "description"));
            return done();
        }));
    server.Delete(R"(/api/faults/([^/]+))", answering([&service](const httplib::Request &request, auto &) {
        removeFault(service, request.matches[1].str());
        return done();
    }));
    server.Delete("/api/faults", answering([&service](auto &, auto &) {
        clearFaults(service);
        return done();
    }));
    server.Put(
        R"(/api/latency/([^/]+))", answering([&service](const httplib::Request &request, const json &body) {
            setLatency(service, request.matches[1].str(), word(body, "ms"));
            return done();
        }));
    server.Delete(R"(/api/latency/([^/]+))", answering([&service](const httplib::Request &request, auto &) {
        setLatency(service, request.matches[1].str(), "0");
        return done();
    }));
    server.Put("/api/delay", answering([&service](auto &, const json &body) {
        setDelay(service, word(body, "ms"));
        return done();
    }));
    server.Delete("/api/delay", answering([&service](auto &, auto &) {
        removeDelay(service);
        return done();
    }));
}

} // namespace timemu::command
