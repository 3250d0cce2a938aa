// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A Redis Cluster of the test's own: masters and their replicas, each a
// redis-server on a free loopback port in a temporary folder, made one
// cluster by redis-cli --cluster create, stopped with the object. A short
// node timeout makes a failover take about two seconds, during which the
// other masters serve their slots (full coverage is not required).
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class RedisServer;

class RedisCluster
{
public:
    RedisCluster(int masters, int replicasPerMaster);
    ~RedisCluster();
    RedisCluster(const RedisCluster &) = delete;
    RedisCluster &operator=(const RedisCluster &) = delete;

    // Starts the nodes, makes them one cluster and waits until every node
    // serves every slot. False, with *error, when it cannot.
    bool start(QString *error);
    void stop();
    // Every node again on its port with its cluster configuration: the same
    // cluster, empty.
    bool restart(QString *error);
    void pause();
    void resume();

    // Every node as a seed.
    QString url() const;
    int port() const;
    QString socketUrl() const;
    // redis-cli following redirections; KEYS and --scan go to every master,
    // CLIENT, ACL and CONFIG to every node.
    QString cli(const QStringList &arguments) const;
    QString cliAt(int port, const QStringList &arguments) const;

    // The ports of the nodes that serve slots now.
    QList<int> masterPorts() const;
    // The port of the master that serves the key's slot now.
    int masterOf(const QString &key) const;
    int ownerOfSlot(int slot) const;
    // A kill -9 of the node, as a crash.
    void crash(int port);
    // Stops the node without a word (SIGSTOP), and lets it go on.
    void pauseNode(int port);
    void resumeNode(int port);
    // A new node, made a replica of the master at masterPort; its port, once
    // its link to the master is up, or 0 with *error.
    int addReplica(int masterPort, QString *error);
    // The port of a replica of the master at masterPort; 0: none.
    int replicaOf(int masterPort) const;
    // Moves a slot with its keys to the master at toPort, as a resharding
    // does: IMPORTING, MIGRATING, MIGRATE of every key, then the slot's new
    // node on every master.
    bool moveSlot(int slot, int toPort, QString *error);
    // The same in its steps, for a slot held on the way.
    struct SlotMove {
        int slot = 0;
        int fromPort = 0;
        int toPort = 0;
    };
    std::optional<SlotMove> startSlotMove(int slot, int toPort, QString *error);
    bool moveKeys(const SlotMove &move, QString *error);
    bool finishSlotMove(const SlotMove &move, QString *error);
    // Waits until every live node serves every slot, with each master's
    // replicas linked.
    bool waitUntilServing(int timeoutMs, QString *error) const;

private:
    QString nodeId(int port) const;
    std::unique_ptr<RedisServer> newNode() const;
    RedisServer *nodeAt(int port) const;

    const int m_masters;
    const int m_replicasPerMaster;
    std::vector<std::unique_ptr<RedisServer>> m_nodes;
};
