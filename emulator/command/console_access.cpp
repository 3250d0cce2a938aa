// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "command/console_access.h"

#include "command/command_line.h"

#include <httplib.h>

#include <arpa/inet.h>

#include <fstream>
#include <iterator>
#include <random>

namespace timemu::command {

namespace {

const char kTokenHeader[] = "X-Quorvel-Token";
const char kPageTokenHeader[] = "X-Quorvel-Page-Token";

bool isLoopbackHost(const std::string &host)
{
    if (host == "localhost")
        return true;
    in_addr v4 {};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6 {};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// "HOST:PORT" or "[IPV6]:PORT" into its host (brackets removed) and port.
bool splitHostPort(const std::string &text, std::string *host, std::string *port)
{
    std::size_t colon = std::string::npos;
    if (!text.empty() && text[0] == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return false;
        *host = text.substr(1, close - 1);
        colon = close + 1;
    } else {
        colon = text.rfind(':');
        if (colon == std::string::npos || text.find(':') != colon)
            return false;
        *host = text.substr(0, colon);
    }
    *port = text.substr(colon + 1);
    return !host->empty();
}

// Compares in a time that does not depend on where the texts differ.
bool sameSecret(const std::string &given, const std::string &expected)
{
    if (expected.empty())
        return false;
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i % expected.size()]);
    return difference == 0;
}

std::string randomToken()
{
    std::random_device random; // the kernel's random bytes
    std::string token;
    const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) {
        const unsigned value = random();
        token += digits[value & 0xf];
        token += digits[(value >> 4) & 0xf];
    }
    return token;
}

} // namespace

ListenAddress parseListenAddress(const std::string &text)
{
    ListenAddress address;
    std::string port;
    if (!splitHostPort(text, &address.host, &port))
        throw usageError("--listen must be HOST:PORT or [IPV6]:PORT, not \"" + text + '"');
    address.port = static_cast<int>(parseWhole(port, "the port of --listen", 0, 65535));
    address.loopback = isLoopbackHost(address.host);
    return address;
}

std::string readTokenFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::string token((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file && !file.eof())
        throw usageError("cannot read the token file \"" + path + '"');
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r'))
        token.pop_back();
    if (token.empty())
        throw usageError("the token file \"" + path + "\" is empty");
    return token;
}

ConsoleAccess::ConsoleAccess(const ListenAddress &address, std::optional<std::string> token)
    : m_address(address)
    , m_token(std::move(token))
    , m_pageToken(m_token ? std::string() : randomToken())
    , m_port(address.port)
{ }

std::optional<Refusal> ConsoleAccess::checkOrigin(const httplib::Request &request) const
{
    // On loopback the Host must name the console itself: a page of another
    // site whose name was pointed at 127.0.0.1 (DNS rebinding) names its own.
    const std::string hostHeader = request.get_header_value("Host");
    if (m_address.loopback) {
        std::string host, port;
        if (!splitHostPort(hostHeader, &host, &port) || !isLoopbackHost(host)
            || port != std::to_string(m_port))
            return Refusal {403, "the Host header does not name this console"};
    }
    const std::string site = request.get_header_value("Sec-Fetch-Site");
    if (!site.empty() && site != "same-origin" && site != "none")
        return Refusal {403, "requests from another site are refused"};
    if (request.has_header("Origin") && request.get_header_value("Origin") != "http://" + hostHeader)
        return Refusal {403, "requests from another site are refused"};
    return std::nullopt;
}

std::optional<Refusal> ConsoleAccess::check(const httplib::Request &request, bool api, bool changes) const
{
    if (std::optional<Refusal> refusal = checkOrigin(request))
        return refusal;
    if (!api)
        return std::nullopt;
    if (m_token) {
        if (!sameSecret(request.get_header_value(kTokenHeader), *m_token))
            return Refusal {401, std::string("the header ") + kTokenHeader + " is missing or wrong"};
        return std::nullopt;
    }
    if (!changes)
        return std::nullopt;
    // A browser names the origin of every change it sends; the page sends its
    // token as well. A client outside a browser names none.
    const bool fromBrowser = request.has_header("Origin") || request.has_header("Sec-Fetch-Site");
    if (!fromBrowser)
        return std::nullopt;
    if (request.has_header("Origin") && sameSecret(request.get_header_value(kPageTokenHeader), m_pageToken))
        return std::nullopt;
    return Refusal {403, std::string("a change from a browser needs the console page's ") + kPageTokenHeader};
}

} // namespace timemu::command
