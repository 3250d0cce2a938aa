// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A redis-server of the test's own: on a free loopback port, in a temporary
// folder, without persistence, stopped with the object. With the environment
// variable QUORVEL_TEST_REDIS_CLUSTER set, a server without extra arguments
// is a Redis Cluster of three masters instead, so that a test runs as it is
// against a cluster.
#pragma once

#include "redis_cluster.h"
#include "tied_process.h"

#include <functional>
#include <memory>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class RedisServer
{
public:
    RedisServer() = default;
    ~RedisServer();
    RedisServer(const RedisServer &) = delete;
    RedisServer &operator=(const RedisServer &) = delete;

    // Arguments for redis-server beside the test's own ("--requirepass", "secret").
    void setExtraArguments(const QStringList &arguments) { m_extraArguments = arguments; }
    // Where start() looks for a free port, instead of the system's choice.
    void setPortChooser(std::function<int()> chooser) { m_portChooser = std::move(chooser); }
    // Starts it and waits until it answers. False, with *error, when it cannot.
    bool start(QString *error);
    // Stops it and waits until it has exited.
    void stop();
    // Starts it again on the same port, empty.
    bool restart(QString *error);
    // Stops it without a word, as a crash would; restart() brings it back.
    void pause();
    void resume();
    // A kill -9.
    void crash();
    bool isRunning() const { return m_process.state() == QProcess::Running; }

    int port() const { return m_cluster ? m_cluster->port() : m_port; }
    // With QUORVEL_TEST_REDIS_ACL set, the URLs name an ACL user with only
    // the commands and keys that the shared service needs, for the
    // namespaces "quorvel" and "test-*", as the emulator's README shows.
    QString url() const;
    // The same server through its unix socket (a cluster's first node's).
    QString socketUrl() const;
    // Runs one redis-cli command against it and returns its output.
    QString cli(const QStringList &arguments) const;

private:
    bool launch(QString *error);

    std::unique_ptr<RedisCluster> m_cluster;
    QTemporaryDir m_dir;
    TiedProcess m_process;
    QStringList m_extraArguments;
    std::function<int()> m_portChooser;
    int m_port = 0;
};

// Starts the server or ends the test: skipped without redis-server, failed
// when the environment variable CI is set.
#define QUORVEL_START_REDIS(server)                                                                          \
    do {                                                                                                     \
        QString redisError_;                                                                                 \
        if (!(server).start(&redisError_)) {                                                                 \
            if (qEnvironmentVariableIsSet("CI"))                                                             \
                QFAIL(qPrintable(redisError_));                                                              \
            QSKIP(qPrintable(redisError_));                                                                  \
        }                                                                                                    \
    } while (false)
