// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Who may use the console: the address it listens on, the token that an API
// client sends, and the page's own token, so that another site open in the
// same browser can neither read nor drive the service.
#pragma once

#include <optional>
#include <string>

namespace httplib {
struct Request;
}

namespace timemu::command {

struct ListenAddress {
    std::string host; // as given; an IPv6 address without brackets
    int port = 0; // 0: any free port
    bool loopback = false;
};

// "HOST:PORT", "[IPV6]:PORT"; a usage error otherwise.
ListenAddress parseListenAddress(const std::string &text);

// The token of --token-file: its content without the line break; a usage
// error when it cannot be read or is empty.
std::string readTokenFile(const std::string &path);

// Why a request is refused: its HTTP status and the error's text.
struct Refusal {
    int status;
    std::string message;
};

class ConsoleAccess
{
public:
    // Without a token (on loopback only) the page gets a token of its own.
    ConsoleAccess(const ListenAddress &address, std::optional<std::string> token);

    // The port that was bound, which a Host header must name on loopback.
    void setPort(int port) { m_port = port; }
    // The page's token, empty when the page must ask for the token.
    const std::string &pageToken() const { return m_pageToken; }

    // The page and its files are open to any request that passes the
    // Host and Origin checks; the API also needs a token when there is one,
    // and a change needs the token or, from the console's own page, the
    // page's token.
    std::optional<Refusal> check(const httplib::Request &request, bool api, bool changes) const;

private:
    std::optional<Refusal> checkOrigin(const httplib::Request &request) const;

    ListenAddress m_address;
    std::optional<std::string> m_token;
    std::string m_pageToken;
    int m_port = 0;
};

} // namespace timemu::command
