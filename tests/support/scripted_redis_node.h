// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A loopback server that speaks just enough of Redis's protocol for a
// client's tests to script a node: each command is answered by the test's
// function, on the server's own thread, and recorded. What a test leaves
// unanswered (an empty reply) gets Redis's usual answer to a new
// connection's questions (TIME, CONFIG GET maxmemory-policy, ASKING), or an
// error. Cluster states that a real server holds too briefly, or never at
// will (a redirection on every command, a node that turns a cluster), are
// made this way.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

class ScriptedRedisNode
{
public:
    using Command = QList<QByteArray>;
    // The reply in Redis's protocol (see the resp helpers); asking: an
    // ASKING came right before the command on its connection.
    using Answer = std::function<QByteArray(const Command &command, bool asking)>;

    explicit ScriptedRedisNode(Answer answer);
    ~ScriptedRedisNode();
    ScriptedRedisNode(const ScriptedRedisNode &) = delete;
    ScriptedRedisNode &operator=(const ScriptedRedisNode &) = delete;

    // Listens on a free loopback port. False, with *error, when it cannot.
    bool start(QString *error);
    int port() const { return m_port; }

    // Every command so far, in the order they came, ASKING included.
    QList<Command> received() const;
    // How many of them began with these words ("CLUSTER", "SLOTS").
    int countOf(const Command &start) const;

private:
    void run();
    QByteArray answer(const Command &command, bool asking);

    const Answer m_answer;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping {false};
    std::thread m_thread;
    mutable std::mutex m_receivedMutex;
    QList<Command> m_received;
};

// Replies in Redis's protocol.
namespace resp {
QByteArray ok();
QByteArray error(const QByteArray &text);
QByteArray integer(long long value);
QByteArray bulk(const QByteArray &bytes);
QByteArray array(const QList<QByteArray> &elements);
// One range of a CLUSTER SLOTS reply: its master, then its replicas.
QByteArray slotRange(int first, int last, const QList<int> &nodePorts);
} // namespace resp
