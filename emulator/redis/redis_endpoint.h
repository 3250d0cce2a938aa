// Where the shared service's Redis is, as a URL names it:
// redis://[[USER]:PASSWORD@]HOST[:PORT][/DB] or unix://[[USER]:PASSWORD@]/PATH[?db=DB].
#pragma once

#include <optional>
#include <string>

namespace timemu {

struct RedisEndpoint {
    std::string host; // empty for a unix socket
    int port = 6379;
    std::string socketPath;
    std::string user; // empty: Redis's default user
    std::string password; // empty: no AUTH
    int database = 0;

    // The URL as it may be shown: the password never is.
    std::string shown() const;
};

// The endpoint, or nothing with *error saying what is wrong. The error never
// repeats the URL, which may hold a password.
std::optional<RedisEndpoint> parseRedisUrl(const std::string &url, std::string *error);

} // namespace timemu
