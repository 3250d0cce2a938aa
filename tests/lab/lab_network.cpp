// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "lab_network.h"

#include "tied_process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The hosts' own /24, which exists only inside their namespaces.
constexpr char kSubnet[] = "10.231.0.";
// The constructor and missingPart() both put this prefix and the process id in front of their
// namespace names, and removeStaleLabs() finds the leftovers of ended runs by that same form. The
// id must stay directly after the prefix, followed by a dash.
constexpr char kNamePrefix[] = "qvlab";
// start() names the lab's folder with this and the process id, as in quorvel-lab-4242-XXXXXX, and
// removeStaleLabs() reads the id back from the name to learn whether the owner still runs.
constexpr char kFolderPrefix[] = "quorvel-lab-";
// The labs of this process so far: each has names of its own.
int nextLab = 0;

// Runs a program to its end and returns its standard output followed by its standard error, so
// that a caller can report what went wrong. The exit code is -1 when the program did not start,
// crashed or ran past the timeout; in the last case it is killed and its output dropped.
QString commandOutput(const QString &program, const QStringList &arguments, int timeoutMs, int *exitCode)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        *exitCode = -1;
        return QString();
    }
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

// Runs one ip command with 10 seconds to finish. A null error means that the caller expects
// failure or does not mind it, as when addHost() polls for a tap.
bool ip(const QStringList &arguments, QString *error)
{
    int exitCode = 0;
    const QString said = commandOutput(QStringLiteral("ip"), arguments, 10000, &exitCode);
    if (exitCode != 0 && error)
        *error = QStringLiteral("ip %1: %2").arg(arguments.join(QLatin1Char(' ')), said.trimmed());
    return exitCode == 0;
}

// Polls the condition every 20 ms on the calling thread, without running an event loop. The
// condition is tried before the deadline is looked at, so it is tested at least once even with a
// timeout of 0.
bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

// Writes one direction of a link as two filter commands, each ended by a newline, which manage()
// relies on to count them. A delay of 40, jitter of 10 and loss of 1 for LR give "delay LR40+10"
// and "loss LR1"; without jitter the first is "delay LR40".
QString shapeText(const LinkShape &shape, const char *direction)
{
    QString delay = QString::number(shape.delayMs);
    if (shape.jitterMs > 0)
        delay += QLatin1Char('+') + QString::number(shape.jitterMs);
    return QStringLiteral("delay %1%2\nloss %1%3\n")
        .arg(QLatin1String(direction), delay, QString::number(shape.lossPercent));
}

// Sends the commands to a wirefilter's management socket; true once it
// has answered each with success.
bool manage(const QString &socketPath, const QString &commands, QString *error)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath);
    // The address was zeroed above and at most one byte less than its room is copied, so the path
    // stays null-terminated. A longer path is cut short and then names another socket.
    std::memcpy(
        address.sun_path, path.constData(), std::min<size_t>(path.size(), sizeof address.sun_path - 1));
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        *error = QStringLiteral("the link's filter does not answer at %1").arg(socketPath);
        return false;
    }
    // A read gives up after 5 seconds without data, so a filter that stops answering cannot hang
    // the test.
    timeval timeout {5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // One command at a time: the filter reads each only after it answered
    // the one before.
    QByteArray answers;
    // The answers pile up in one buffer and the successes in it are counted from the start, so an
    // answer split over two reads is still recognised once its rest arrives.
    int answered = 0;
    char buffer[4096];
    for (const QByteArray &command : commands.toUtf8().split('\n')) {
        if (command.isEmpty())
            continue;
        const QByteArray line = command + '\n';
        if (::write(fd, line.constData(), line.size()) != line.size())
            break;
        ++answered;
        // Reads until there are as many successes as commands sent. A refused command never brings
        // the count up, so this ends through the read timeout or a closed socket, and the check
        // after the loop then reports it.
        while (answers.count("1000 Success") < answered) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            answers.append(buffer, static_cast<int>(n));
        }
    }
    // Each command ends in a newline, so the newlines give the number of successes needed:
    // shapeLink() sends two commands for each direction, hence four.
    const int expected = commands.count(QLatin1Char('\n'));
    ::close(fd);
    if (answers.count("1000 Success") < expected) {
        *error = QStringLiteral("the link's filter refused \"%1\": %2")
                     .arg(commands.trimmed(), QString::fromUtf8(answers).trimmed());
        return false;
    }
    return true;
}

} // namespace

// What addHost() creates for one host and stop() takes down again. The switch and the filter run
// outside the namespace; only the tap is moved into it.
struct LabNetwork::Host {
    QString nameSpace;
    QString tap;
    QString address;
    QString filterSocket;
    TiedProcess switchProcess;
    TiedProcess filter;
};

// The prefix is built from m_lab, so m_lab must stay declared before it in the class. Process 4242
// names its first lab qvlab4242-0 and its second qvlab4242-1, which lets several labs exist side
// by side.
LabNetwork::LabNetwork()
    : m_lab(nextLab++)
    , m_prefix(QStringLiteral("%1%2-%3")
                   .arg(QLatin1String(kNamePrefix))
                   .arg(QCoreApplication::applicationPid())
                   .arg(m_lab))
{ }

LabNetwork::~LabNetwork()
{
    stop();
}

// Checks from the cheapest to the dearest and returns at the first thing lacking, so the text
// names one part at a time. Only the last check changes the machine, and it undoes that at once.
QString LabNetwork::missingPart()
{
    if (::geteuid() != 0)
        return QStringLiteral("the hosts lab needs root (network namespaces, taps, nftables)");
    if (!QFileInfo::exists(QStringLiteral("/dev/net/tun")))
        return QStringLiteral("the hosts lab needs /dev/net/tun for its taps");
    for (const char *program : {"ip", "vde_switch", "wirefilter", "nft"}) {
        if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty())
            return QStringLiteral("the hosts lab needs %1 (Debian's %2)")
                .arg(QLatin1String(program),
                    QLatin1String(qstrcmp(program, "nft") == 0 ? "nftables"
                            : qstrcmp(program, "ip") == 0      ? "iproute2"
                                                               : "vde2"));
    }
    // Being root does not prove that namespaces can be made, as in a restricted container, so one
    // is really added and deleted. Its name has the form that removeStaleLabs() looks for, so a
    // probe left by a killed run is cleared as well.
    const QString probe = QStringLiteral("%1%2-probe").arg(QLatin1String(kNamePrefix)).arg(::getpid());
    QString error;
    if (!ip({QStringLiteral("netns"), QStringLiteral("add"), probe}, &error))
        return QStringLiteral("the hosts lab needs network namespaces: ") + error;
    ip({QStringLiteral("netns"), QStringLiteral("delete"), probe}, nullptr);
    return QString();
}

namespace {

// Signal 0 delivers nothing and only asks whether the process exists. Only ESRCH counts as ended:
// a process that may not be signalled still exists, and its lab must be left alone.
bool hasEnded(pid_t owner)
{
    return owner != ::getpid() && ::kill(owner, 0) != 0 && errno == ESRCH;
}

} // namespace

// Clears folders first, then namespaces, but only those whose name carries the id of a process
// that no longer exists. Labs of this process and of other running tests are therefore kept. If
// the id has since been given to a new process, the leftovers stay until a later start.
void LabNetwork::removeStaleLabs() const
{
    // The folders of runs that died mid-way, named after their process.
    static const QRegularExpression folder(QStringLiteral("^%1(\\d+)-").arg(QLatin1String(kFolderPrefix)));
    QDir temporary(QDir::tempPath());
    for (const QString &name :
        temporary.entryList({QLatin1String(kFolderPrefix) + QLatin1Char('*')}, QDir::Dirs)) {
        const QRegularExpressionMatch match = folder.match(name);
        if (match.hasMatch() && hasEnded(match.captured(1).toInt()))
            QDir(temporary.filePath(name)).removeRecursively();
    }
    int exitCode = 0;
    const QString list = commandOutput(QStringLiteral("ip"), {"netns", "list"}, 10000, &exitCode);
    // The match stops at the first blank, because ip may add an id after the name: from
    // "qvlab4242-0h1 (id: 3)" it takes qvlab4242-0h1 as the name and 4242 as the owner.
    static const QRegularExpression ours(QStringLiteral("^%1(\\d+)-\\S+").arg(QLatin1String(kNamePrefix)));
    for (const QString &line : list.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = ours.match(line);
        if (!match.hasMatch())
            continue;
        if (!hasEnded(match.captured(1).toInt()))
            continue;
        // A run that died mid-way: its programs in the namespace are ours.
        const QString name = match.captured(0);
        const QString pids = commandOutput(QStringLiteral("ip"), {"netns", "pids", name}, 10000, &exitCode);
        for (const QString &pid : pids.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            ::kill(pid.toInt(), SIGKILL);
        ip({QStringLiteral("netns"), QStringLiteral("delete"), name}, nullptr);
    }
}

// Goes from the centre outwards: the folder holds every socket, the central switch must exist
// before a filter can join it, and then each host is added in turn. On failure it returns at once
// and leaves what it has built for stop(), which the destructor also calls.
bool LabNetwork::start(int hosts, const LinkShape &outgoing, QString *error)
{
    removeStaleLabs();
    m_dir = std::make_unique<QTemporaryDir>(
        QStringLiteral("%1/%2%3-XXXXXX").arg(QDir::tempPath(), QLatin1String(kFolderPrefix)).arg(::getpid()));
    if (!m_dir->isValid()) {
        *error = QStringLiteral("no temporary folder for the lab");
        return false;
    }
    m_centre = std::make_unique<TiedProcess>();
    m_centre->setProcessChannelMode(QProcess::MergedChannels);
    m_centre->start(
        QStringLiteral("vde_switch"), {QStringLiteral("-s"), m_dir->filePath(QStringLiteral("centre"))});
    // A started process is not yet a switch that takes connections. The control socket in its
    // folder is the sign that filters can be plugged in.
    if (!m_centre->waitForStarted(5000)
        || !waitFor(
            [this] { return QFileInfo::exists(m_dir->filePath(QStringLiteral("centre/ctl"))); }, 5000)) {
        *error = QStringLiteral("the lab's central vde_switch did not start");
        return false;
    }
    for (int i = 0; i < hosts; ++i) {
        if (!addHost(i, outgoing, error))
            return false;
    }
    return true;
}

// Builds one host in an order that its parts dictate: namespace, switch with its tap, tap moved
// and addressed, filter to the centre, link shape, and last the firewall table that the cuts fill.
bool LabNetwork::addHost(int index, const LinkShape &outgoing, QString *error)
{
    auto host = std::make_unique<Host>();
    host->nameSpace = m_prefix + QStringLiteral("h%1").arg(index);
    // At most 15 characters.
    host->tap = QStringLiteral("qv%1l%2t%3").arg(QCoreApplication::applicationPid()).arg(m_lab).arg(index);
    host->address = QLatin1String(kSubnet) + QString::number(index + 1);
    host->filterSocket = m_dir->filePath(QStringLiteral("filter%1").arg(index));
    const QString hostSwitch = m_dir->filePath(QStringLiteral("host%1").arg(index));
    Host &added = *host;
    // The host joins the list before anything is made for it, so that stop() also finds and
    // removes a host whose setup failed half-way. The reference stays valid because the list holds
    // pointers, and growing it does not move the host.
    m_hosts.push_back(std::move(host));
    if (!ip({QStringLiteral("netns"), QStringLiteral("add"), added.nameSpace}, error))
        return false;
    added.switchProcess.setProcessChannelMode(QProcess::MergedChannels);
    added.switchProcess.start(
        QStringLiteral("vde_switch"), {QStringLiteral("-s"), hostSwitch, QStringLiteral("-t"), added.tap});
    // The switch makes its tap some time after it starts, and the commands below need the tap to
    // exist. Failed looks are expected here, hence the null error.
    if (!waitFor(
            [&] {
                return ip({QStringLiteral("link"), QStringLiteral("show"), added.tap}, nullptr);
            },
            5000)) {
        *error = QStringLiteral("vde_switch made no tap %1: %2")
                     .arg(added.tap, QString::fromUtf8(added.switchProcess.readAll()));
        return false;
    }
    const QString address = added.address + QStringLiteral("/24");
    // The tap is moved before it gets its address, since a move to another namespace drops
    // addresses and takes the interface down. A new namespace also has its loopback down, and
    // without it a program could not reach even its own host's address.
    if (!ip({"link", "set", added.tap, "netns", added.nameSpace}, error)
        || !ip({"-n", added.nameSpace, "addr", "add", address, "dev", added.tap}, error)
        || !ip({"-n", added.nameSpace, "link", "set", added.tap, "up"}, error)
        || !ip({"-n", added.nameSpace, "link", "set", "lo", "up"}, error))
        return false;
    added.filter.setProcessChannelMode(QProcess::MergedChannels);
    added.filter.start(QStringLiteral("wirefilter"),
        {QStringLiteral("-v"), hostSwitch + QLatin1Char(':') + m_dir->filePath(QStringLiteral("centre")),
            QStringLiteral("-M"), added.filterSocket});
    // The management socket must exist before shapeLink() connects to it, as manage() tries to
    // connect only once.
    if (!waitFor([&] { return QFileInfo::exists(added.filterSocket); }, 5000)) {
        *error = QStringLiteral("wirefilter did not start for host %1: %2")
                     .arg(index)
                     .arg(QString::fromUtf8(added.filter.readAll()));
        return false;
    }
    if (!shapeLink(index, outgoing, LinkShape(), error))
        return false;
    // The table starts with an empty set, so nothing is dropped yet. Cuts later add sender
    // addresses to the set and heal() empties it, while the chain itself stays the same. Only
    // input is filtered, so a deaf host can still send.
    return nft({{index,
                   QStringLiteral("table inet quorvel_lab {\n"
                                  "  set deaf { type ipv4_addr; }\n"
                                  "  chain input { type filter hook input priority 0; policy accept; "
                                  "ip saddr @deaf drop; }\n"
                                  "}\n")}},
        error);
}

// Takes the lab down from the hosts to the centre and may be called again, or after a start() that
// failed, since an empty list and null pointers are passed over.
void LabNetwork::stop()
{
    for (const auto &host : m_hosts) {
        int exitCode = 0;
        const QString pids
            = commandOutput(QStringLiteral("ip"), {"netns", "pids", host->nameSpace}, 10000, &exitCode);
        for (const QString &pid : pids.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            ::kill(pid.toInt(), SIGKILL);
        // The name is deleted after the programs inside are dealt with, because a process still
        // running there would keep the namespace alive without its name.
        ip({QStringLiteral("netns"), QStringLiteral("delete"), host->nameSpace}, nullptr);
        for (TiedProcess *process : {&host->filter, &host->switchProcess}) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    m_hosts.clear();
    if (m_centre) {
        m_centre->kill();
        m_centre->waitForFinished(5000);
        m_centre.reset();
    }
    // The folder goes last, as the switches and filters have their sockets in it until they end.
    m_dir.reset();
}

QString LabNetwork::address(int host) const
{
    return m_hosts.at(host)->address;
}

QString LabNetwork::nameSpace(int host) const
{
    return m_hosts.at(host)->nameSpace;
}

QString LabNetwork::runner() const
{
    return QStringLiteral("ip");
}

// Puts "netns exec" and the host's namespace in front of the command, to be passed to runner(). On
// the second host of lab 0 in process 4242, "redis-cli PING" becomes "ip netns exec qvlab4242-0h1
// redis-cli PING".
QStringList LabNetwork::onHost(int host, const QString &program, const QStringList &arguments) const
{
    return QStringList {QStringLiteral("netns"), QStringLiteral("exec"), nameSpace(host), program}
    + arguments;
}

// The exit code is dropped, so a caller must judge success by the text. That text is empty after a
// timeout and includes what the program wrote to standard error.
QString LabNetwork::run(int host, const QString &program, const QStringList &arguments, int timeoutMs) const
{
    int exitCode = 0;
    return commandOutput(runner(), onHost(host, program, arguments), timeoutMs, &exitCode);
}

// Sets both directions at once, so a caller who wants to change one must pass the other again: a
// default LinkShape resets it to no delay and no loss.
bool LabNetwork::shapeLink(int host, const LinkShape &out, const LinkShape &in, QString *error)
{
    // manage() writes its message without looking for null, so a caller who passes no error gets
    // this one instead.
    QString ignored;
    // The filter joins the host's switch (left) to the centre (right).
    return manage(
        m_hosts.at(host)->filterSocket, shapeText(out, "LR") + shapeText(in, "RL"), error ? error : &ignored);
}

// Starts one nft for each host and only then waits for them. Messages are appended for each host
// that fails, so error must not be null, and one failure does not undo the rules already loaded on
// other hosts.
bool LabNetwork::nft(const QHash<int, QString> &scripts, QString *error) const
{
    // All at once, so that a cut of many hosts is one moment.
    std::vector<std::pair<int, std::unique_ptr<QProcess>>> running;
    for (auto it = scripts.cbegin(); it != scripts.cend(); ++it) {
        auto process = std::make_unique<QProcess>();
        process->start(
            runner(), onHost(it.key(), QStringLiteral("nft"), {QStringLiteral("-f"), QStringLiteral("-")}));
        process->write(it.value().toUtf8());
        // nft reads its script from standard input up to the end, so it would not finish until
        // this side is closed. What was written before is still delivered.
        process->closeWriteChannel();
        running.emplace_back(it.key(), std::move(process));
    }
    bool done = true;
    for (const auto &[host, process] : running) {
        if (!process->waitForFinished(10000) || process->exitStatus() != QProcess::NormalExit
            || process->exitCode() != 0) {
            *error += QStringLiteral("nft on host %1: %2; ")
                          .arg(host)
                          .arg(QString::fromUtf8(process->readAllStandardError()).trimmed());
            done = false;
        }
    }
    return done;
}

// Adds to each host's deaf set and removes nothing, so successive cuts pile up until heal().
bool LabNetwork::deafen(const QHash<int, QStringList> &senders)
{
    QHash<int, QString> scripts;
    for (auto it = senders.cbegin(); it != senders.cend(); ++it)
        scripts.insert(it.key(),
            QStringLiteral("add element inet quorvel_lab deaf { %1 }\n")
                .arg(it.value().join(QLatin1Char(','))));
    QString error;
    const bool done = nft(scripts, &error);
    if (!done)
        qWarning("a cut failed: %s", qPrintable(error));
    return done;
}

bool LabNetwork::cutOneWay(int from, int to)
{
    // The rule sits on the receiver: the host that must stop hearing gets the address of the one
    // it no longer hears.
    return deafen({{to, {address(from)}}});
}

bool LabNetwork::cut(int first, int second)
{
    return deafen({{first, {address(second)}}, {second, {address(first)}}});
}

bool LabNetwork::isolate(const QList<int> &group)
{
    QHash<int, QStringList> senders;
    for (int inside : group) {
        for (int outside = 0; outside < hosts(); ++outside) {
            if (group.contains(outside))
                continue;
            senders[inside].append(address(outside));
            senders[outside].append(address(inside));
        }
    }
    return deafen(senders);
}

// Empties the deaf set on every host, cut or not, so it needs no record of earlier cuts. Delay,
// jitter and loss belong to the filters and stay as they were.
bool LabNetwork::heal()
{
    QHash<int, QString> scripts;
    for (int host = 0; host < hosts(); ++host)
        scripts.insert(host, QStringLiteral("flush set inet quorvel_lab deaf\n"));
    QString error;
    const bool done = nft(scripts, &error);
    if (!done)
        qWarning("a heal failed: %s", qPrintable(error));
    return done;
}
