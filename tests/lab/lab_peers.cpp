// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "lab_peers.h"

#include "child_process.h"
#include "lab_network.h"

#include <QDeadlineTimer>
#include <QTest>

// Runs one child process for each peer inside the lab's namespaces and reads the state of the test
// from the lines they print. Peers are numbered host by host, so the number divided by perHost
// picks the host and the remainder the peer on it. start() must succeed before the rest is of use;
// after that tell() steers all peers, and gathered() rebuilds the picture from all their lines at
// each call. The network is held by reference and must outlive this object.
LabPeers::LabPeers(const QString &program, LabNetwork &network, const QList<int> &hosts, int perHost)
    : m_program(program)
    , m_network(network)
    , m_hosts(hosts)
    , m_perHost(perHost)
{ }

LabPeers::~LabPeers() = default;

// With hosts {2, 5} and two peers each, peer 3 is the second on host 5 and is called c5b. The
// letter limits a host to 26 peers if names are to end in a to z.
QString LabPeers::user(int peer) const
{
    return QStringLiteral("c%1%2").arg(m_hosts.at(peer / m_perHost)).arg(QChar('a' + peer % m_perHost));
}

bool LabPeers::start(
    const QString &url, const QString &nameSpace, QString *error, const QProcessEnvironment &extra)
{
    QProcessEnvironment environment = sharedEnvironment(url, nameSpace);
    // The extra values go in last and so replace shared ones of the same name.
    for (const QString &name : extra.keys())
        environment.insert(name, extra.value(name));
    const int peers = m_hosts.size() * m_perHost;
    for (int peer = 0; peer < peers; ++peer) {
        QStringList others;
        for (int other = 0; other < peers; ++other) {
            // Equal quotients mean the same host, so a peer is given neither itself nor its
            // neighbours, and its texts have to cross the lab's links.
            if (other / m_perHost != peer / m_perHost)
                others << user(other);
        }
        const int host = m_hosts.at(peer / m_perHost);
        m_peers.push_back(std::make_unique<ChildProcess>(m_network.runner(),
            m_network.onHost(host, m_program, {user(peer), others.join(QLatin1Char(','))}), environment));
    }
    // Log-ins are awaited only once all peers are launched, so they start side by side.
    for (const auto &peer : m_peers) {
        if (!peer->waitForCount(QString(), 1, 30000)
            || !peer->lines().first().endsWith(QLatin1String(" login ok"))) {
            *error = QStringLiteral("a peer did not log in: ") + QString::fromUtf8(peer->report());
            return false;
        }
    }
    return true;
}

bool LabPeers::quit(QString *error)
{
    tell("quit");
    bool ended = true;
    // Goes on after a failure, so that error names each peer that did not end.
    for (const auto &peer : m_peers) {
        if (!peer->waitForExit(15000)) {
            *error += QStringLiteral("a peer did not end: ") + QString::fromUtf8(peer->report());
            ended = false;
        }
    }
    return ended;
}

void LabPeers::tell(const QByteArray &command)
{
    for (const auto &peer : m_peers)
        peer->write(command);
}

NumberedTexts LabPeers::gathered()
{
    NumberedTexts texts;
    for (std::size_t peer = 0; peer < m_peers.size(); ++peer) {
        const QStringList lines = m_peers[peer]->lines();
        texts.addSender(user(static_cast<int>(peer)), lines);
        texts.addReceiver(lines);
    }
    return texts;
}

bool LabPeers::waitForOutcomes(int timeoutMs, QString *missing)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        missing->clear();
        const NumberedTexts texts = gathered();
        for (auto it = texts.texts().cbegin(); it != texts.texts().cend(); ++it) {
            // Only texts that were seen sent count; one with no known sending is not waited for.
            if (it.value().sentAt >= 0 && it.value().outcomeAt < 0)
                *missing += it.key() + QLatin1Char(';');
        }
        if (missing->isEmpty())
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(100);
    }
}

int LabPeers::newLogIns()
{
    int logIns = 0;
    // The first log-in of each peer is taken off: three such lines count as two new ones. This
    // holds once start() has seen every peer log in.
    for (const auto &peer : m_peers)
        logIns += peer->lines().filter(QStringLiteral(" login ")).size() - 1;
    return logIns;
}
