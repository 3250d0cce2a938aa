// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "redis/redis_endpoint.h"
#include "redis/hex_digit.h"

#include <charconv>
#include <cstdlib>
#include <fstream>

namespace timemu {

namespace {

constexpr char kRedisScheme[] = "redis://";
constexpr char kUnixScheme[] = "unix://";

bool startsWith(const std::string &text, const char *prefix)
{
    // Position 0 lets rfind match at the start alone, so the rest of the text is not searched.
    return text.rfind(prefix, 0) == 0;
}

// A password may carry '@', ':' or '/' percent-encoded.
bool percentDecode(const std::string &text, std::string *out)
{
    out->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out->push_back(text[i]);
            continue;
        }
        // Both digits must be there: in "a%4" the '%' is at 1 and 1 + 2 reaches the size, 3, so it
        // is refused.
        if (i + 2 >= text.size())
            return false;
        const int high = hexDigitValue(text[i + 1]);
        const int low = hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0)
            return false;
        // "%40" gives 4 * 16 + 0 = 64, an '@'. The loop's own step passes the '%', and the 2 added
        // below passes its digits.
        out->push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

bool parseInt(const std::string &text, int min, int max, int *value)
{
    const char *end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, *value);
    // The whole text must be the number: "6379x" stops before end and is refused. A number out of
    // range has been written to *value by then, so a caller must drop its endpoint on false.
    return !text.empty() && error == std::errc() && last == end && *value >= min && *value <= max;
}

// Takes "[USER]:PASSWORD@" off the front of rest; with a password from
// elsewhere, "USER@" too, or nothing.
bool takeCredentials(std::string *rest, RedisEndpoint *endpoint, const std::optional<std::string> &elsewhere,
    std::string *error)
{
    // The last '@' ends the credentials, so a password with a bare '@' stays whole: ":a@b@host"
    // leaves "host".
    const std::size_t at = rest->rfind('@');
    if (at == std::string::npos) {
        endpoint->password = elsewhere.value_or(std::string());
        return true;
    }
    const std::string credentials = rest->substr(0, at);
    *rest = rest->substr(at + 1);
    // The first colon splits, so a password may hold bare colons, while a user's must be
    // percent-encoded.
    const std::size_t colon = credentials.find(':');
    if (colon == std::string::npos && !elsewhere) {
        // Most likely a password without its colon: it must not be taken for a user.
        *error = "credentials must be [USER]:PASSWORD@";
        return false;
    }
    // Without a colon, substr(0, npos) takes all of it as the user. Decoding comes after the
    // split, so that an encoded ':' does not divide anything.
    if (!percentDecode(credentials.substr(0, colon), &endpoint->user)
        || (colon != std::string::npos
            && !percentDecode(credentials.substr(colon + 1), &endpoint->password))) {
        *error = "bad percent-encoding in the credentials";
        return false;
    }
    // The URL's own password wins; the one from elsewhere fills in for "USER@" and "USER:@" alike.
    if (endpoint->password.empty())
        endpoint->password = elsewhere.value_or(std::string());
    // An '@' announces credentials, so ":@" with nothing from elsewhere is an error, not a
    // connection without AUTH.
    if (endpoint->password.empty()) {
        *error = "empty password";
        return false;
    }
    return true;
}

bool parseHostPort(const std::string &hostPort, RedisEndpoint *endpoint, std::string *error)
{
    std::string port;
    // Brackets keep an IPv6 address's colons apart from the port's: "[::1]:7000" gives the host
    // "::1" and the port "7000".
    if (!hostPort.empty() && hostPort.front() == '[') {
        const std::size_t close = hostPort.find(']');
        if (close == std::string::npos) {
            *error = "unclosed '[' in the host";
            return false;
        }
        endpoint->host = hostPort.substr(1, close - 1);
        const std::string after = hostPort.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                *error = "expected ':PORT' after the host";
                return false;
            }
            port = after.substr(1);
            if (port.empty()) {
                *error = "empty port";
                return false;
            }
        }
    } else if (const std::size_t colon = hostPort.rfind(':'); colon != std::string::npos) {
        endpoint->host = hostPort.substr(0, colon);
        port = hostPort.substr(colon + 1);
        // "HOST:" is refused; only a host without the colon gets the default port.
        if (port.empty()) {
            *error = "empty port";
            return false;
        }
    } else {
        endpoint->host = hostPort;
    }
    if (endpoint->host.empty()) {
        *error = "no host";
        return false;
    }
    // An empty port here means that none was written, and endpoint->port keeps its default, 6379.
    if (!port.empty() && !parseInt(port, 1, 65535, &endpoint->port)) {
        *error = "the port must be a number from 1 to 65535";
        return false;
    }
    return true;
}

bool parseTcp(std::string rest, RedisEndpoint *endpoint, const std::optional<std::string> &elsewhere,
    std::string *error)
{
    // Credentials come off first, since a password may hold a bare '/' or ',' that the splitting
    // below would take for its own.
    if (!takeCredentials(&rest, endpoint, elsewhere, error))
        return false;
    std::string hosts = rest;
    if (const std::size_t slash = rest.find('/'); slash != std::string::npos) {
        hosts = rest.substr(0, slash);
        const std::string database = rest.substr(slash + 1);
        // A bare "/" at the end leaves the database at 0.
        if (!database.empty() && !parseInt(database, 0, 1 << 20, &endpoint->database)) {
            *error = "the database must be a number";
            return false;
        }
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = hosts.find(',', start);
        const std::string hostPort
            = hosts.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Only the first host has start at 0, as later ones begin after a comma: in "a:1,b:2" the
        // second starts at 4. The first fills the endpoint itself, the others moreSeeds.
        if (start == 0) {
            if (!parseHostPort(hostPort, endpoint, error))
                return false;
        } else {
            // A fresh endpoint for each seed, so that a port left out is 6379 and not the first
            // host's: "a:7000,b" gives b 6379. A comma at the end leaves an empty host, which is
            // refused.
            RedisEndpoint seed;
            if (!parseHostPort(hostPort, &seed, error))
                return false;
            endpoint->moreSeeds.emplace_back(seed.host, seed.port);
        }
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

bool parseUnix(std::string rest, RedisEndpoint *endpoint, const std::optional<std::string> &elsewhere,
    std::string *error)
{
    if (!takeCredentials(&rest, endpoint, elsewhere, error))
        return false;
    if (const std::size_t query = rest.find('?'); query != std::string::npos) {
        const std::string parameter = rest.substr(query + 1);
        rest = rest.substr(0, query);
        // The number must run to the end of the URL, so "db=1&x=2" is refused too.
        if (!startsWith(parameter, "db=")
            || !parseInt(parameter.substr(3), 0, 1 << 20, &endpoint->database)) {
            *error = "the only parameter is db=NUMBER";
            return false;
        }
    }
    if (rest.empty() || rest.front() != '/') {
        *error = "the socket's path must be absolute";
        return false;
    }
    endpoint->socketPath = rest;
    return true;
}

} // namespace

std::string RedisEndpoint::shown() const
{
    std::string credentials;
    // The user is shown as decoded, and only along with a password; the stars are the same for
    // every password, so they do not tell its length.
    if (!password.empty())
        credentials = user + ":***@";
    if (!socketPath.empty())
        return kUnixScheme + credentials + socketPath + (database ? "?db=" + std::to_string(database) : "");
    const auto hostPort = [](const std::string &name, int number) {
        // Puts back the brackets that parseHostPort took off: "::1" and 6379 give "[::1]:6379".
        return (name.find(':') != std::string::npos ? '[' + name + ']' : name) + ':' + std::to_string(number);
    };
    std::string hosts = hostPort(host, port);
    for (const auto &[seedHost, seedPort] : moreSeeds)
        hosts += ',' + hostPort(seedHost, seedPort);
    return kRedisScheme + credentials + hosts + (database ? '/' + std::to_string(database) : "");
}

std::vector<RedisEndpoint> RedisEndpoint::seeds() const
{
    std::vector<RedisEndpoint> all {atNode(host, port)};
    // atNode clears the socket's path, so the first seed gets it back; a unix endpoint thus gives
    // one seed that still names its socket.
    all.front().socketPath = socketPath;
    for (const auto &[seedHost, seedPort] : moreSeeds)
        all.push_back(atNode(seedHost, seedPort));
    return all;
}

RedisEndpoint RedisEndpoint::atNode(const std::string &nodeHost, int nodePort) const
{
    // Starts from a copy, so that the credentials, the database and acceptsEviction go along; what
    // names another place is then cleared.
    RedisEndpoint node = *this;
    node.host = nodeHost;
    node.port = nodePort;
    node.socketPath.clear();
    node.moreSeeds.clear();
    return node;
}

std::optional<RedisEndpoint> parseRedisUrl(
    const std::string &url, std::string *error, const std::optional<std::string> &password)
{
    RedisEndpoint endpoint;
    bool parsed = false;
    if (startsWith(url, kRedisScheme))
        parsed = parseTcp(url.substr(sizeof kRedisScheme - 1), &endpoint, password, error);
    else if (startsWith(url, kUnixScheme))
        parsed = parseUnix(url.substr(sizeof kUnixScheme - 1), &endpoint, password, error);
    else
        *error = "expected redis://[:PASSWORD@]HOST:PORT[/DB] or unix:///PATH";
    // A failed parse may have filled part of the endpoint, so none of it is handed out.
    if (!parsed)
        return std::nullopt;
    return endpoint;
}

bool urlNamesPassword(const std::string &url)
{
    std::string error;
    // No password from elsewhere is passed, so one found in the endpoint can only be the URL's.
    const std::optional<RedisEndpoint> endpoint = parseRedisUrl(url, &error);
    return endpoint && !endpoint->password.empty();
}

std::optional<std::string> readPasswordFile(const std::string &path, std::string *error)
{
    // Binary, so that line ends arrive alike on every platform; a '\r' before the '\n' is taken
    // off below.
    std::ifstream file(path, std::ios::binary);
    std::string password;
    // An empty file fails here, as getline finds nothing to read; a file with a blank first line
    // passes and is refused further down.
    if (!file || !std::getline(file, password)) {
        *error = "cannot read the password file \"" + path + '"';
        return std::nullopt;
    }
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    if (password.empty()) {
        *error = "the password file \"" + path + "\" starts with an empty line";
        return std::nullopt;
    }
    return password;
}

} // namespace timemu
