// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "lab_redis.h"

#include "lab_network.h"
#include "tied_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>
#include <QThread>

namespace {

// All nodes can share one port because each listens on the address of its own host.
constexpr int kPort = 6379;

// The lines of CLUSTER NODES, each split into its fields.
QList<QStringList> nodeLines(const QString &answer)
{
    QList<QStringList> lines;
    for (const QString &line : answer.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // A node's line has eight fixed fields, and slot ranges follow only if it owns some.
        // Shorter lines, such as most error texts, are dropped, so callers may read fields 0 to 7
        // freely.
        if (fields.size() >= 8)
            lines.append(fields);
    }
    return lines;
}

} // namespace

// A node timeout of 0 stands for a single plain server: start() then leaves out the cluster
// options and the cluster's creation.
LabRedis::LabRedis(LabNetwork &network, int host)
    : LabRedis(network, {host}, 0)
{ }

LabRedis::LabRedis(LabNetwork &network, const QList<int> &hosts, int nodeTimeoutMs)
    : m_network(network)
    , m_hosts(hosts)
    , m_nodeTimeoutMs(nodeTimeoutMs)
{ }

LabRedis::~LabRedis()
{
    stop();
}

// Launches all nodes, waits until each answers, and for a cluster then joins them and waits until
// it serves. Nodes already running stay in the list when it fails, for stop() to end.
bool LabRedis::start(QString *error)
{
    QStringList addresses;
    for (int host : m_hosts) {
        const QString folder = m_dir.filePath(QString::number(host));
        QDir().mkpath(folder);
        auto node = std::make_unique<TiedProcess>();
        node->setProcessChannelMode(QProcess::MergedChannels);
        node->setWorkingDirectory(folder);
        // No protected mode: the node listens only on its host's address,
        // which exists only inside the lab.
        QStringList arguments {"--bind", m_network.address(host), "--port", QString::number(kPort),
            "--protected-mode", "no", "--save", "", "--appendonly", "no", "--dir", folder};
        // These options keep the cluster's reaction to cuts predictable: a replica may take over
        // however long it was parted from its master, replicas do not move to other masters, and
        // the slots that still have a master are served when others have none.
        if (m_nodeTimeoutMs > 0)
            arguments << QStringList {"--cluster-enabled", "yes", "--cluster-config-file", "nodes.conf",
                "--cluster-node-timeout", QString::number(m_nodeTimeoutMs),
                "--cluster-replica-validity-factor", "0", "--cluster-allow-replica-migration", "no",
                "--cluster-require-full-coverage", "no"};
        node->start(m_network.runner(), m_network.onHost(host, QStringLiteral("redis-server"), arguments));
        m_nodes.push_back(std::move(node));
        addresses.append(m_network.address(host) + QLatin1Char(':') + QString::number(kPort));
    }
    // One deadline of 10 seconds is shared by all nodes, not granted to each.
    const QDeadlineTimer deadline(10000);
    for (int host : m_hosts) {
        while (cli(host, {"PING"}).trimmed() != QLatin1String("PONG")) {
            if (deadline.hasExpired()) {
                *error = QStringLiteral("the Redis node on host %1 did not answer: %2")
                             .arg(host)
                             .arg(QString::fromUtf8(m_nodes.front()->readAll()));
                return false;
            }
            QThread::msleep(50);
        }
    }
    if (m_nodeTimeoutMs == 0)
        return true;
    // One replica for each master halves the hosts: six give three masters and three replicas, and
    // redis-cli refuses to create a cluster with fewer than three masters.
    const QString created = m_network.run(m_hosts.first(), QStringLiteral("redis-cli"),
        QStringList {"--cluster", "create"} + addresses
            + QStringList {"--cluster-replicas", "1", "--cluster-yes"},
        60000);
    // run() gives no exit code, so success is read from the line that redis-cli prints once every
    // slot has an owner.
    if (!created.contains(QLatin1String("All 16384 slots covered"))) {
        *error = QStringLiteral("redis-cli --cluster create failed: ") + created;
        return false;
    }
    return waitUntilServing(30000, error);
}

void LabRedis::stop()
{
    for (const auto &node : m_nodes) {
        node->kill();
        node->waitForFinished(5000);
    }
    m_nodes.clear();
}

QString LabRedis::cli(int host, const QStringList &arguments) const
{
    return m_network.run(host, QStringLiteral("redis-cli"),
        QStringList {"-h", m_network.address(host), "-p", QString::number(kPort)} + arguments, 5000);
}

QString LabRedis::url() const
{
    QStringList seeds;
    for (int host : m_hosts)
        seeds.append(m_network.address(host) + QLatin1Char(':') + QString::number(kPort));
    return QStringLiteral("redis://") + seeds.join(QLatin1Char(','));
}

int LabRedis::hostOfAddress(const QString &address) const
{
    const QString ip = address.section(QLatin1Char(':'), 0, 0);
    for (int host : m_hosts) {
        if (m_network.address(host) == ip)
            return host;
    }
    return -1;
}

// This is the view of the asking node alone; during a cut, nodes on either side may name different
// masters. More than eight fields means that the master owns slots, so one that lost them all is
// left out.
QList<int> LabRedis::masterHosts(int asker) const
{
    QList<int> masters;
    for (const QStringList &fields : nodeLines(cli(asker, {"CLUSTER", "NODES"}))) {
        if (fields.at(2).contains(QLatin1String("master")) && !fields.at(2).contains(QLatin1String("fail"))
            && fields.size() > 8)
            masters.append(hostOfAddress(fields.at(1)));
    }
    return masters;
}

// The master's own line, marked "myself", gives its id, and a replica's line carries that id in
// its fourth field. The first replica found is returned, or -1 when there is none or the node does
// not answer.
int LabRedis::replicaHostOf(int masterHost) const
{
    const QList<QStringList> lines = nodeLines(cli(masterHost, {"CLUSTER", "NODES"}));
    QString masterId;
    for (const QStringList &fields : lines) {
        if (fields.at(2).contains(QLatin1String("myself")))
            masterId = fields.at(0);
    }
    for (const QStringList &fields : lines) {
        if (fields.at(3) == masterId)
            return hostOfAddress(fields.at(1));
    }
    return -1;
}

// Waits in two steps under one deadline: first every node must call the cluster healthy, then
// every master must have a replica that has caught up. It needs all hosts reachable, since a node
// that cannot be asked never reports ok.
bool LabRedis::waitUntilServing(int timeoutMs, QString *error) const
{
    const QDeadlineTimer deadline(timeoutMs);
    const auto failed = [&](const QString &what) {
        *error = QStringLiteral("the cluster across hosts did not serve again: ") + what;
        return false;
    };
    for (int host : m_hosts) {
        for (QString info;
             !(info = cli(host, {"CLUSTER", "INFO"})).contains(QLatin1String("cluster_state:ok"));) {
            if (deadline.hasExpired())
                return failed(
                    QStringLiteral("host %1 says %2").arg(host).arg(info.section(QLatin1Char('\n'), 0, 0)));
            QThread::msleep(100);
        }
    }
    // Each master's replica linked and holding what its master held when
    // asked: until then a write's WAIT may fail for the link's backlog.
    static const QRegularExpression masterOffset(QStringLiteral("master_repl_offset:(\\d+)"));
    static const QRegularExpression replicaOffset(QStringLiteral("slave0:.*state=online,offset=(\\d+)"));
    for (int host : m_hosts) {
        QString replication = cli(host, {"INFO", "replication"});
        if (!replication.contains(QLatin1String("role:master")))
            continue;
        // The offset is taken once and stays the goal, so a master that keeps writing does not
        // push it away. With 1200 held, a replica at 1150 is waited for and one at 1204 will do,
        // even if the master has moved on by then.
        const qint64 held = masterOffset.match(replication).captured(1).toLongLong();
        for (;;) {
            const QRegularExpressionMatch linked = replicaOffset.match(replication);
            if (linked.hasMatch() && linked.captured(1).toLongLong() >= held)
                break;
            if (deadline.hasExpired())
                return failed(QStringLiteral("the master on host %1 has no replica that holds offset %2: %3")
                                  .arg(host)
                                  .arg(held)
                                  .arg(replication));
            QThread::msleep(100);
            replication = cli(host, {"INFO", "replication"});
        }
    }
    return true;
}

// Asks the first host both for the key's slot and for the owners, so that host must be reachable.
// Slot 6000 is not in 0-5460 but is in 5461-10922, so the master with the latter is returned; -1
// means no owner was found.
int LabRedis::hostOfKey(const QString &key) const
{
    const int slot = cli(m_hosts.first(), {"CLUSTER", "KEYSLOT", key}).trimmed().toInt();
    for (const QStringList &fields : nodeLines(cli(m_hosts.first(), {"CLUSTER", "NODES"}))) {
        if (!fields.at(2).contains(QLatin1String("master")))
            continue;
        for (int i = 8; i < fields.size(); ++i) {
            // A slot that stands alone has no dash, so first and last are the same number and the
            // test below still fits.
            const QStringList range = fields.at(i).split(QLatin1Char('-'));
            if (slot >= range.first().toInt() && slot <= range.last().toInt())
                return hostOfAddress(fields.at(1));
        }
    }
    return -1;
}
