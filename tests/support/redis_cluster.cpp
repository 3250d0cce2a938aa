// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "redis_cluster.h"

#include "redis_server.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Runs a Redis Cluster of local server processes and lets a test break, move and inspect its
// parts. start() launches the nodes, has redis-cli join them, and waits until each running node
// reports every slot served. Apart from the list of nodes it owns, the class caches nothing:
// roles, slot owners and node ids are asked of the cluster each time, because a failover or a slot
// move changes them. Ports name the nodes throughout, and 0 stands for none.
constexpr char kNodeTimeoutMs[] = "1000";

// Tries the port on the loopback address and closes the socket at once. The port is only probed,
// not reserved, so another process could still take it before the server starts.
bool canBind(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// A node listens on its port and on the port 10,000 above it (the cluster
// bus): both must be free, and below the range the system hands out for
// outgoing connections, so that neither is taken meanwhile.
int freeNodePort()
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // Gives 20000 to 22699, and so 30000 to 32699 for the bus, just below 32768, where Linux
        // starts its outgoing ports by default. Widening the range would push the bus ports into
        // them.
        const int port = 20000 + QRandomGenerator::global()->bounded(2700);
        if (canBind(port) && canBind(port + 10000))
            return port;
    }
    return 0;
}

} // namespace

RedisCluster::RedisCluster(int masters, int replicasPerMaster)
    : m_masters(masters)
    , m_replicasPerMaster(replicasPerMaster)
{ }

RedisCluster::~RedisCluster()
{
    stop();
}

std::unique_ptr<RedisServer> RedisCluster::newNode() const
{
    auto node = std::make_unique<RedisServer>();
    node->setPortChooser(&freeNodePort);
    // nodes.conf is a relative name, so each server needs a working directory of its own: two
    // nodes cannot share that file. A validity factor of 0 lets a replica take over however long
    // it was cut off from its master. Without replica migration, replicas stay with the master
    // they were given. Without full coverage, the other slots are still served when one master is
    // gone.
    node->setExtraArguments(
        {QStringLiteral("--cluster-enabled"), QStringLiteral("yes"), QStringLiteral("--cluster-config-file"),
            QStringLiteral("nodes.conf"), QStringLiteral("--cluster-node-timeout"),
            QLatin1String(kNodeTimeoutMs), QStringLiteral("--cluster-replica-validity-factor"),
            QStringLiteral("0"), QStringLiteral("--cluster-allow-replica-migration"), QStringLiteral("no"),
            QStringLiteral("--cluster-require-full-coverage"), QStringLiteral("no")});
    return node;
}

// The pointer is borrowed from m_nodes. A port of no node gives nullptr, which makes crash(),
// pauseNode() and resumeNode() do nothing.
RedisServer *RedisCluster::nodeAt(int port) const
{
    for (const std::unique_ptr<RedisServer> &node : m_nodes) {
        if (node->port() == port)
            return node.get();
    }
    return nullptr;
}

bool RedisCluster::start(QString *error)
{
    // Three masters with one replica each make 3 * (1 + 1) = 6 nodes. redis-cli refuses to create
    // a cluster of fewer than three masters.
    const int count = m_masters * (1 + m_replicasPerMaster);
    QStringList addresses;
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<RedisServer> node = newNode();
        if (!node->start(error))
            return false;
        addresses.append(QStringLiteral("127.0.0.1:%1").arg(node->port()));
        // Kept as soon as it runs, so that the destructor stops the nodes already started if a
        // later one fails.
        m_nodes.push_back(std::move(node));
    }
    QProcess create;
    create.setProcessChannelMode(QProcess::MergedChannels);
    // --cluster-yes accepts the proposed layout; without it redis-cli would wait for an answer on
    // its input. The merged channels put its whole output into the error text.
    create.start(QStringLiteral("redis-cli"),
        QStringList {QStringLiteral("--cluster"), QStringLiteral("create")} + addresses
            + QStringList {QStringLiteral("--cluster-replicas"), QString::number(m_replicasPerMaster),
                QStringLiteral("--cluster-yes")});
    if (!create.waitForFinished(60000) || create.exitCode() != 0) {
        *error = QStringLiteral("redis-cli --cluster create failed: ") + QString::fromUtf8(create.readAll());
        return false;
    }
    // The create command can end before the replicas have linked to their masters, so its success
    // alone is not enough.
    return waitUntilServing(60000, error);
}

void RedisCluster::stop()
{
    for (const std::unique_ptr<RedisServer> &node : m_nodes)
        node->stop();
}

bool RedisCluster::restart(QString *error)
{
    for (const std::unique_ptr<RedisServer> &node : m_nodes) {
        if (!node->restart(error))
            return false;
    }
    // The servers being up again does not mean that the nodes have found each other and agree on
    // the slots.
    return waitUntilServing(60000, error);
}

void RedisCluster::pause()
{
    for (const std::unique_ptr<RedisServer> &node : m_nodes)
        node->pause();
}

void RedisCluster::resume()
{
    for (const std::unique_ptr<RedisServer> &node : m_nodes)
        node->resume();
}

QString RedisCluster::url() const
{
    QStringList hosts;
    for (const std::unique_ptr<RedisServer> &node : m_nodes)
        hosts.append(QStringLiteral("127.0.0.1:%1").arg(node->port()));
    return QStringLiteral("redis://") + hosts.join(QLatin1Char(','));
}

// The port of the first node started, which need not be a master any more after a failover; 0
// before start().
int RedisCluster::port() const
{
    return m_nodes.empty() ? 0 : m_nodes.front()->port();
}

QString RedisCluster::socketUrl() const
{
    return m_nodes.empty() ? QString() : m_nodes.front()->socketUrl();
}

QString RedisCluster::cliAt(int port, const QStringList &arguments) const
{
    QProcess cli;
    // With -c, redis-cli follows redirections, so a command on a key reaches its owner whichever
    // node is asked first. CLUSTER and INFO commands name no key to redirect and tell the view of
    // this very node.
    cli.start(QStringLiteral("redis-cli"),
        QStringList {QStringLiteral("-c"), QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
            QStringLiteral("-p"), QString::number(port)}
            + arguments);
    // A command that takes over 10 seconds gives an empty string, and the QProcess kills its child
    // when it goes out of scope.
    if (!cli.waitForFinished(10000))
        return {};
    return QString::fromUtf8(cli.readAllStandardOutput()).trimmed();
}

QString RedisCluster::cli(const QStringList &arguments) const
{
    const QList<int> masters = masterPorts();
    if (masters.isEmpty())
        return {};
    const QString command = arguments.value(0).toUpper();
    // What one node holds of the keys: asked of every master.
    if (command == QLatin1String("KEYS") || command == QLatin1String("--SCAN")) {
        QStringList all;
        // Each master holds only the keys of its own slots, so the answers are joined. Empty ones
        // are left out to avoid blank lines.
        for (const int master : masters) {
            const QString part = cliAt(master, arguments);
            if (!part.isEmpty())
                all.append(part);
        }
        return all.join(QLatin1Char('\n'));
    }
    // A node's own state (its clients, users, settings): set on every node.
    if (command == QLatin1String("CLIENT") || command == QLatin1String("ACL")
        || command == QLatin1String("CONFIG")) {
        QString first;
        // Replicas are included, so that a setting still holds after one of them is promoted. Only
        // one node's answer is returned, not a merged one.
        for (const std::unique_ptr<RedisServer> &node : m_nodes) {
            if (!node->isRunning())
                continue;
            const QString said = cliAt(node->port(), arguments);
            if (first.isNull())
                first = said;
        }
        return first;
    }
    // Any master will do, since cliAt() follows the redirection to the owner of the key.
    return cliAt(masters.front(), arguments);
}

// Takes the view of the first running node in m_nodes and asks no other. Just after a crash that
// view can still list the lost master, until the node has noticed the failure.
QList<int> RedisCluster::masterPorts() const
{
    static const QRegularExpression slotRange(QStringLiteral("^\\d+$"));
    QList<int> masters;
    for (const std::unique_ptr<RedisServer> &node : m_nodes) {
        if (node->isRunning()) {
            // CLUSTER SHARDS would do in Redis 7; CLUSTER NODES lists each
            // node with its flags and slots.
            const QStringList lines
                = cliAt(node->port(), {QStringLiteral("CLUSTER"), QStringLiteral("NODES")})
                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            for (const QString &line : lines) {
                const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                // A line has eight fixed fields (id, address, flags, master, ping, pong, epoch,
                // link state) and then the slots, so fewer than nine means a master without slots.
                // "fail" also matches "fail?", a failure that is only suspected.
                if (fields.size() < 9 || !fields.at(2).contains(QLatin1String("master"))
                    || fields.at(2).contains(QLatin1String("fail")))
                    continue;
                const int port
                    = fields.at(1).section(QLatin1Char(':'), 1).section(QLatin1Char('@'), 0, 0).toInt();
                if (!masters.contains(port))
                    masters.append(port);
            }
            // Sorted so that front(), which the callers ask first, does not depend on the order in
            // which a node lists the others.
            std::sort(masters.begin(), masters.end());
            return masters;
        }
    }
    return masters;
}

int RedisCluster::masterOf(const QString &key) const
{
    const QList<int> masters = masterPorts();
    if (masters.isEmpty())
        return 0;
    // KEYSLOT only hashes the key, so any node can answer it, whether or not the key exists.
    return ownerOfSlot(
        cliAt(masters.front(), {QStringLiteral("CLUSTER"), QStringLiteral("KEYSLOT"), key}).toInt());
}

int RedisCluster::ownerOfSlot(int slot) const
{
    const QList<int> masters = masterPorts();
    if (masters.isEmpty())
        return 0;
    const QStringList lines = cliAt(masters.front(), {QStringLiteral("CLUSTER"), QStringLiteral("NODES")})
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() < 9 || !fields.at(2).contains(QLatin1String("master")))
            continue;
        // Slots start at field 8, as ranges such as "0-5460" or as single numbers such as "5461",
        // for which first and last are the same.
        for (int i = 8; i < fields.size(); ++i) {
            const QString range = fields.at(i);
            // Such entries, shown while a slot is migrating or importing, name the slot and the
            // other node. The owner still lists the slot in its ordinary ranges.
            if (range.startsWith(QLatin1Char('[')))
                continue; // a slot being moved
            const int first = range.section(QLatin1Char('-'), 0, 0).toInt();
            const int last
                = range.contains(QLatin1Char('-')) ? range.section(QLatin1Char('-'), 1, 1).toInt() : first;
            if (slot >= first && slot <= last)
                return fields.at(1).section(QLatin1Char(':'), 1).section(QLatin1Char('@'), 0, 0).toInt();
        }
    }
    return 0;
}

// The id that CLUSTER REPLICATE and SETSLOT take in place of an address. It is asked of the node
// itself, so the node must be answering.
QString RedisCluster::nodeId(int port) const
{
    return cliAt(port, {QStringLiteral("CLUSTER"), QStringLiteral("MYID")});
}

void RedisCluster::crash(int port)
{
    if (RedisServer *node = nodeAt(port))
        node->crash();
}

void RedisCluster::pauseNode(int port)
{
    if (RedisServer *node = nodeAt(port))
        node->pause();
}

void RedisCluster::resumeNode(int port)
{
    if (RedisServer *node = nodeAt(port))
        node->resume();
}

int RedisCluster::addReplica(int masterPort, QString *error)
{
    std::unique_ptr<RedisServer> node = newNode();
    if (!node->start(error))
        return 0;
    const int port = node->port();
    // Added before it has joined, so that a failure below still leaves it to stop() and the
    // destructor.
    m_nodes.push_back(std::move(node));
    const QString master = nodeId(masterPort);
    cliAt(port,
        {QStringLiteral("CLUSTER"), QStringLiteral("MEET"), QStringLiteral("127.0.0.1"),
            QString::number(masterPort)});
    // It may replicate the master only once it knows it, from the meeting.
    const QDeadlineTimer deadline(30000);
    // Both loops share one deadline of 30 seconds. If this one uses it up, the next does not run
    // and the error is set.
    while (!deadline.hasExpired()) {
        if (cliAt(port, {QStringLiteral("CLUSTER"), QStringLiteral("REPLICATE"), master})
            == QLatin1String("OK"))
            break;
        QThread::msleep(100);
    }
    while (!deadline.hasExpired()) {
        // The OK to REPLICATE only starts the replication. The link is up once the first
        // synchronisation is done, and only then does the replica hold the master's data.
        if (cliAt(port, {QStringLiteral("INFO"), QStringLiteral("replication")})
                .contains(QLatin1String("master_link_status:up")))
            return port;
        QThread::msleep(100);
    }
    *error = QStringLiteral("the node at %1 did not link to its master at %2").arg(port).arg(masterPort);
    return 0;
}

int RedisCluster::replicaOf(int masterPort) const
{
    const QString master = nodeId(masterPort);
    const QStringList lines = cliAt(masterPort, {QStringLiteral("CLUSTER"), QStringLiteral("NODES")})
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Four fields are enough here, as a replica lists no slots. The fourth is its master's id.
        // With several replicas, the first one listed is returned.
        if (fields.size() >= 4 && fields.at(2).contains(QLatin1String("slave")) && fields.at(3) == master)
            return fields.at(1).section(QLatin1Char(':'), 1).section(QLatin1Char('@'), 0, 0).toInt();
    }
    return 0;
}

// Runs the three steps in order and stops at the first that fails, leaving the slot as that step
// left it. A test that needs the slot half moved calls the steps itself.
bool RedisCluster::moveSlot(int slot, int toPort, QString *error)
{
    const std::optional<SlotMove> move = startSlotMove(slot, toPort, error);
    return move && moveKeys(*move, error) && finishSlotMove(*move, error);
}

std::optional<RedisCluster::SlotMove> RedisCluster::startSlotMove(int slot, int toPort, QString *error)
{
    const SlotMove move {slot, ownerOfSlot(slot), toPort};
    // Port 0 means that no master was found for the slot. Moving a slot to its present owner is
    // refused as well.
    if (move.fromPort == 0 || move.fromPort == toPort) {
        *error = QStringLiteral("slot %1 is not on another master").arg(slot);
        return std::nullopt;
    }
    const QString slotText = QString::number(slot);
    // The target is set importing before the source is set migrating. From then on the source
    // sends clients to the target for keys it no longer has, and the target must be ready to take
    // them.
    if (cliAt(toPort,
            {QStringLiteral("CLUSTER"), QStringLiteral("SETSLOT"), slotText, QStringLiteral("IMPORTING"),
                nodeId(move.fromPort)})
            != QLatin1String("OK")
        || cliAt(move.fromPort,
               {QStringLiteral("CLUSTER"), QStringLiteral("SETSLOT"), slotText, QStringLiteral("MIGRATING"),
                   nodeId(toPort)})
            != QLatin1String("OK")) {
        *error = QStringLiteral("slot %1 could not be set migrating").arg(slot);
        return std::nullopt;
    }
    return move;
}

bool RedisCluster::moveKeys(const SlotMove &move, QString *error)
{
    const QString slotText = QString::number(move.slot);
    // Moved keys leave the source, so each round lists the next ones. With 250 keys, three rounds
    // move 100, 100 and 50, and a fourth finds none and ends the loop.
    for (;;) {
        const QStringList keys = cliAt(move.fromPort,
            {QStringLiteral("CLUSTER"), QStringLiteral("GETKEYSINSLOT"), slotText, QStringLiteral("100")})
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (keys.isEmpty())
            return true;
        const QString moved = cliAt(move.fromPort,
            QStringList {QStringLiteral("MIGRATE"), QStringLiteral("127.0.0.1"), QString::number(move.toPort),
                QString(), QStringLiteral("0"), QStringLiteral("5000"), QStringLiteral("KEYS")}
                + keys);
        // NOKEY means that the listed keys were gone, deleted or expired, before MIGRATE ran. That
        // is no failure, and the next round lists what is left.
        if (moved != QLatin1String("OK") && moved != QLatin1String("NOKEY")) {
            *error = QStringLiteral("MIGRATE of slot %1 failed: %2").arg(move.slot).arg(moved);
            return false;
        }
    }
}

// Run it after moveKeys(): the old owner refuses to give the slot away while it still holds keys
// of it.
bool RedisCluster::finishSlotMove(const SlotMove &move, QString *error)
{
    const QString to = nodeId(move.toPort);
    // The new owner first, so that it bumps its epoch and the others follow.
    for (const int port : QList<int> {move.toPort, move.fromPort} + masterPorts()) {
        // The two nodes of the move come up again among the masters. Naming the same owner twice
        // changes nothing.
        const QString set = cliAt(port,
            {QStringLiteral("CLUSTER"), QStringLiteral("SETSLOT"), QString::number(move.slot),
                QStringLiteral("NODE"), to});
        if (set != QLatin1String("OK")) {
            *error = QStringLiteral("CLUSTER SETSLOT %1 NODE on %2: %3").arg(move.slot).arg(port).arg(set);
            return false;
        }
    }
    return true;
}

// Polls every running node, as each has its own view of the cluster and a client may ask any of
// them. The deadline is checked between rounds, so a slow redis-cli call can overrun it.
bool RedisCluster::waitUntilServing(int timeoutMs, QString *error) const
{
    const QDeadlineTimer deadline(timeoutMs);
    QString last;
    while (!deadline.hasExpired()) {
        bool serving = true;
        int liveMasters = 0;
        for (const std::unique_ptr<RedisServer> &node : m_nodes) {
            if (!node->isRunning())
                continue;
            const QString info = cliAt(node->port(), {QStringLiteral("CLUSTER"), QStringLiteral("INFO")});
            // 16384 is the fixed number of slots in a Redis Cluster. The state alone would not do:
            // with full coverage not required, it can be ok while some slots have no owner.
            if (!info.contains(QLatin1String("cluster_state:ok"))
                || !info.contains(QLatin1String("cluster_slots_assigned:16384"))
                || !info.contains(QLatin1String("cluster_slots_ok:16384"))) {
                serving = false;
                last = QStringLiteral("node %1: %2").arg(node->port()).arg(info.left(200));
                break;
            }
            const QString replication
                = cliAt(node->port(), {QStringLiteral("INFO"), QStringLiteral("replication")});
            // A replica that is not linked yet could not take over with current data, so a test
            // that crashes its master now might lose keys.
            if (replication.contains(QLatin1String("role:slave"))
                && !replication.contains(QLatin1String("master_link_status:up"))) {
                serving = false;
                last = QStringLiteral("replica %1 not linked").arg(node->port());
                break;
            }
            if (replication.contains(QLatin1String("role:master")))
                ++liveMasters;
        }
        // The slot counts can look good until the nodes notice a crash, so the live masters are
        // counted too. With three masters and one just crashed, only two answer as masters until a
        // replica is promoted.
        if (serving && liveMasters >= m_masters)
            return true;
        QThread::msleep(100);
    }
    *error = QStringLiteral("the cluster did not serve every slot in time: ") + last;
    return false;
}
