// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Redis on lab hosts, a node a host, its nodes children of the test: one
// server on one host, or a Redis Cluster of masters with one replica each,
// made one cluster by redis-cli --cluster create.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class LabNetwork;
class TiedProcess;

class LabRedis
{
public:
    // One server on the host.
    LabRedis(LabNetwork &network, int host);
    // A cluster of the nodes on the hosts given, in the order that they are
    // made masters and replicas in.
    LabRedis(LabNetwork &network, const QList<int> &hosts, int nodeTimeoutMs);
    ~LabRedis();
    LabRedis(const LabRedis &) = delete;
    LabRedis &operator=(const LabRedis &) = delete;

    bool start(QString *error);
    void stop();

    // Every node's address as a seed.
    QString url() const;
    // The hosts of the masters that serve slots now, as the node on `asker`
    // sees them, and the host of a master's replica (-1: none).
    QList<int> masterHosts(int asker) const;
    int replicaHostOf(int masterHost) const;
    QString role(int host) const;
    // The host of the master that serves the key now.
    int hostOfKey(const QString &key) const; // "master", "slave", or empty when the node does not answer
    // Runs redis-cli on the node's own host against it.
    QString cli(int host, const QStringList &arguments) const;
    // Waits until every node says the cluster is ok and every master's
    // replica has caught up with it.
    bool waitUntilServing(int timeoutMs, QString *error) const;

private:
    int hostOfAddress(const QString &address) const;

    LabNetwork &m_network;
    const QList<int> m_hosts;
    const int m_nodeTimeoutMs; // 0: one server, no cluster
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<TiedProcess>> m_nodes;
};
