// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Where the shared service's Redis is, as a URL names it:
// redis://[[USER]:PASSWORD@]HOST[:PORT][,HOST[:PORT]...][/DB] or
// unix://[[USER]:PASSWORD@]/PATH[?db=DB]. Several hosts are seed nodes of one
// Redis Cluster.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace timemu {

struct RedisEndpoint {
    std::string host; // empty for a unix socket
    int port = 6379;
    std::string socketPath;
    std::string user; // empty: Redis's default user
    std::string password; // empty: no AUTH
    int database = 0;
    // The seed nodes after the first, as host and port.
    std::vector<std::pair<std::string, int>> moreSeeds;
    // A Redis whose maxmemory-policy may evict keys is used all the same.
    bool acceptsEviction = false;

    // The URL as it may be shown: the password never is.
    std::string shown() const;
    // Every seed node, the first one included, each alone.
    std::vector<RedisEndpoint> seeds() const;
    // Another node of the same service, with the same credentials.
    RedisEndpoint atNode(const std::string &nodeHost, int nodePort) const;
};

// The endpoint, or nothing with *error saying what is wrong. The error never
// repeats the URL, which may hold a password. A password from elsewhere (a
// variable, a file) is used when the URL names none; the URL may then name a
// user alone, "USER@".
std::optional<RedisEndpoint> parseRedisUrl(
    const std::string &url, std::string *error, const std::optional<std::string> &password = std::nullopt);

// Whether the URL holds a password: on a command line, `ps` shows it to
// every user of the machine.
bool urlNamesPassword(const std::string &url);

// The first line of the file, without its line end; nothing, with *error,
// when it cannot be read or that line is empty.
std::optional<std::string> readPasswordFile(const std::string &path, std::string *error);

} // namespace timemu
