// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A loopback TCP proxy of the test's own, in front of a server on this
// machine: it forwards each connection's bytes both ways on a thread of its
// own, and can delay them (a slow link) or stall them (a link that hangs).
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

class TcpProxy
{
public:
    TcpProxy() = default;
    ~TcpProxy();
    TcpProxy(const TcpProxy &) = delete;
    TcpProxy &operator=(const TcpProxy &) = delete;

    // Listens on a free loopback port and forwards to targetPort on
    // 127.0.0.1. False, with *error, when it cannot.
    bool start(int targetPort, QString *error);
    void stop();

    int port() const { return m_port; }
    QString url() const { return QStringLiteral("redis://127.0.0.1:%1").arg(m_port); }

    // Each byte reaches the other side this long after it came, both ways.
    void setDelay(std::chrono::milliseconds oneWay) { m_delayMs = oneWay.count(); }
    // The server's bytes alone come this much later again: a write reaches
    // Redis at once, its reply late.
    void setReplyDelay(std::chrono::milliseconds extra) { m_replyDelayMs = extra.count(); }
    // While stalled, nothing is read or forwarded; what waits goes on after.
    void setStalled(bool stalled) { m_stalled = stalled; }

private:
    void run();

    int m_listener = -1;
    int m_port = 0;
    int m_targetPort = 0;
    int m_wakePipe[2] = {-1, -1};
    std::atomic<long long> m_delayMs {0};
    std::atomic<long long> m_replyDelayMs {0};
    std::atomic<bool> m_stalled {false};
    std::atomic<bool> m_stopping {false};
    std::thread m_thread;
};
