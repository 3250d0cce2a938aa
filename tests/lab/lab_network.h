// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Hosts of the test's own, each a network namespace with one address on a
// private /24. Each host's tap sits on a vde_switch of its own, joined to a
// central switch through a wirefilter that gives the host's link its delay,
// jitter and loss, each way. Cuts are nftables rules inside the receiving
// host: it stops hearing a sender. Every switch, filter and program runs as
// a child of the test and ends with it; the namespaces go with the object,
// and those of a run killed mid-way go at the next start.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class TiedProcess;

// One direction of a host's link.
struct LinkShape {
    double delayMs = 0;
    double jitterMs = 0; // uniform, either side of the delay
    double lossPercent = 0;
};

class LabNetwork
{
public:
    LabNetwork();
    ~LabNetwork();
    LabNetwork(const LabNetwork &) = delete;
    LabNetwork &operator=(const LabNetwork &) = delete;

    // What this machine lacks for a lab (root, network namespaces, /dev/net/tun,
    // vde_switch, wirefilter, nft), named; empty when it has everything.
    static QString missingPart();

    // Builds the hosts, every link shaped outgoing one way (the way to the
    // centre; the way back is undelayed). False, with *error, when it cannot.
    bool start(int hosts, const LinkShape &outgoing, QString *error);
    // Ends every program on the hosts, the switches and filters, and deletes
    // the namespaces.
    void stop();

    int hosts() const { return static_cast<int>(m_hosts.size()); }
    QString address(int host) const;
    QString nameSpace(int host) const;
    // The program and arguments that run program on the host, for QProcess.
    QString runner() const;
    QStringList onHost(int host, const QString &program, const QStringList &arguments) const;
    // Runs the command on the host and waits for it; its standard output.
    QString run(int host, const QString &program, const QStringList &arguments, int timeoutMs = 10000) const;

    // The host's link: the way out (to every other host) and the way in.
    bool shapeLink(int host, const LinkShape &out, const LinkShape &in, QString *error = nullptr);

    // The host `to` no longer hears `from` (one way).
    bool cutOneWay(int from, int to);
    // Neither hears the other.
    bool cut(int first, int second);
    // No host of the group hears one outside it, nor the reverse.
    bool isolate(const QList<int> &group);
    // Every cut healed. Each says false, with a warning that names the
    // host, when nft failed.
    bool heal();

private:
    struct Host;
    bool addHost(int index, const LinkShape &outgoing, QString *error);
    // The namespaces and folders of runs that died mid-way.
    void removeStaleLabs() const;
    // Runs each host's nft script; false, with *error, when one fails.
    bool nft(const QHash<int, QString> &scripts, QString *error) const;
    // Each host given stops hearing the addresses listed for it.
    bool deafen(const QHash<int, QStringList> &senders);

    const int m_lab;
    const QString m_prefix;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TiedProcess> m_centre;
    std::vector<std::unique_ptr<Host>> m_hosts;
};

// Ends the test where the lab cannot be built: skipped, or failed when the
// environment variable CI is set.
#define QUORVEL_REQUIRE_LAB()                                                                                \
    do {                                                                                                     \
        const QString missing_ = LabNetwork::missingPart();                                                  \
        if (!missing_.isEmpty()) {                                                                           \
            if (qEnvironmentVariableIsSet("CI"))                                                             \
                QFAIL(qPrintable(missing_));                                                                 \
            QSKIP(qPrintable(missing_));                                                                     \
        }                                                                                                    \
    } while (false)
