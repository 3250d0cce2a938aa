// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Fault peers (tests/shared/fault_peer.cpp) on lab hosts, a few a host, each
// sending numbered texts to the peers on the other hosts in turn; what they
// said gathered as numbered texts.
#pragma once

#include "numbered_texts.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>

#include <memory>
#include <vector>

class ChildProcess;
class LabNetwork;

class LabPeers
{
public:
    LabPeers(const QString &program, LabNetwork &network, const QList<int> &hosts, int perHost);
    ~LabPeers();
    LabPeers(const LabPeers &) = delete;
    LabPeers &operator=(const LabPeers &) = delete;

    // Starts every peer on the service at url, with the extra environment,
    // and waits for its log-in.
    bool start(const QString &url, const QString &nameSpace, QString *error,
        const QProcessEnvironment &extra = QProcessEnvironment());
    // Tells every peer to quit and waits for it; false, with *error, when
    // one does not end.
    bool quit(QString *error);

    int count() const { return static_cast<int>(m_peers.size()); }
    QString user(int peer) const;
    // The command to every peer ("interval 100", "window 16").
    void tell(const QByteArray &command);
    NumberedTexts gathered();
    // Waits until every text sent has its outcome; *missing names those without.
    bool waitForOutcomes(int timeoutMs, QString *missing);
    // Log-ins since each peer's first, all together.
    int newLogIns();

private:
    const QString m_program;
    LabNetwork &m_network;
    const QList<int> m_hosts;
    const int m_perHost;
    std::vector<std::unique_ptr<ChildProcess>> m_peers;
};
