// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "redis_server.h"

#include <QDeadlineTimer>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A port that nothing listens on now; redis-server may still lose it to
// another process, so start() tries a few.
int freeLoopbackPort()
{
    // The socket is bound to port 0, so the kernel picks an unused port, which getsockname then
    // reads back. It never listens; closing it frees the number for redis-server. Any failure
    // yields 0, which start() takes as no port.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// A variable that is set but empty counts as unset.
bool underAclUser()
{
    return !qEnvironmentVariableIsEmpty("QUORVEL_TEST_REDIS_ACL");
}

// The user of the emulator README's "Redis as the boundary", for the
// namespaces that the tests use.
QStringList aclUserArguments()
{
    if (!underAclUser())
        return {};
    // Redis applies these rules from left to right: resetkeys, resetchannels and -@all clear the
    // user first, and the + entries after them give back single commands. An entry such as
    // +config|get allows only that subcommand. Each word has to be an argument of its own, hence
    // the split at spaces.
    return QStringList {QStringLiteral("--user"), QStringLiteral("service"), QStringLiteral("on"),
               QStringLiteral(">service-password"), QStringLiteral("resetkeys"), QStringLiteral("~test-*"),
               QStringLiteral("~quorvel:{*"), QStringLiteral("~quorvel:control"),
               QStringLiteral("~quorvel:events"), QStringLiteral("resetchannels"), QStringLiteral("-@all")}
    + QString::fromLatin1(
        "+select +time +config|get +role +cluster|slots +asking +wait +script|load +eval +evalsha +scan "
        "+unlink +xadd +xread +xrange +xrevrange "
        "+xlen +xdel +hset +hget +hmget +hgetall +hdel +hkeys +rpush +lrange +lindex +lpos +lrem +get +set "
        "+del +exists +expire +pexpire +pttl")
          .split(QLatin1Char(' '));
}

QString credentials()
{
    return underAclUser() ? QStringLiteral("service:service-password@") : QString();
}

} // namespace

QString RedisServer::url() const
{
    if (m_cluster)
        return m_cluster->url();
    return QStringLiteral("redis://") + credentials() + QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QString RedisServer::socketUrl() const
{
    if (m_cluster)
        return m_cluster->socketUrl();
    return QStringLiteral("unix://") + credentials() + m_dir.filePath(QStringLiteral("redis.sock"));
}

// The body runs before the members are destroyed, so the server has exited before m_dir removes
// the folder with its socket and log.
RedisServer::~RedisServer()
{
    stop();
}

bool RedisServer::start(QString *error)
{
    if (m_extraArguments.isEmpty() && !qEnvironmentVariableIsEmpty("QUORVEL_TEST_REDIS_CLUSTER")) {
        // From here on the other methods that check m_cluster forward to it, even if its start
        // fails.
        m_cluster = std::make_unique<RedisCluster>(3, 0);
        return m_cluster->start(error);
    }
    if (QStandardPaths::findExecutable(QStringLiteral("redis-server")).isEmpty()) {
        *error = QStringLiteral("redis-server is not installed (scripts/install-deps.sh installs it)");
        return false;
    }
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder for redis-server");
        return false;
    }
    // Each attempt takes a new port, since a port found free can be taken before redis-server
    // binds it. A port of 0 uses up its attempt without a launch.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = m_portChooser ? m_portChooser() : freeLoopbackPort();
        if (m_port && launch(error))
            return true;
    }
    return false;
}

// Uses m_port as it stands, which is what lets restart() keep the port. With daemonize off,
// redis-server stays the very process that m_process started, so its process id is right for the
// signals sent elsewhere.
bool RedisServer::launch(QString *error)
{
    QStringList arguments {QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--bind"),
        QStringLiteral("127.0.0.1"), QStringLiteral("--unixsocket"),
        m_dir.filePath(QStringLiteral("redis.sock")), QStringLiteral("--dir"), m_dir.path(),
        QStringLiteral("--save"), QString(), QStringLiteral("--appendonly"), QStringLiteral("no"),
        QStringLiteral("--daemonize"), QStringLiteral("no"), QStringLiteral("--logfile"),
        m_dir.filePath(QStringLiteral("redis.log"))};
    arguments += m_extraArguments;
    arguments += aclUserArguments();
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("redis-server"), arguments);
    if (!m_process.waitForStarted(10000)) {
        *error = QStringLiteral("redis-server did not start: ") + m_process.errorString();
        return false;
    }
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        // Asked through its own socket: on the port, a server that another
        // test started there meanwhile could answer for it.
        QProcess ping;
        ping.start(QStringLiteral("redis-cli"),
            {QStringLiteral("-s"), m_dir.filePath(QStringLiteral("redis.sock")), QStringLiteral("PING")});
        // The deadline is checked only between rounds, so one slow redis-cli can stretch the wait
        // beyond 20 s.
        ping.waitForFinished(10000);
        const QByteArray pong = ping.readAllStandardOutput();
        // A server with a password answers NOAUTH to this plain PING, which proves just as well
        // that it is up.
        if (pong.startsWith("PONG") || pong.startsWith("NOAUTH"))
            return true;
        // Serves as the pause between two pings and also notices a server that gave up, so that
        // start() can go on to another port at once.
        if (m_process.waitForFinished(20)) {
            *error = QStringLiteral("redis-server exited at start (port %1 taken?)").arg(m_port);
            return false;
        }
    }
    *error = QStringLiteral("redis-server did not answer within 20 s");
    // A QProcess cannot be started while it still runs, so the silent server has to go before the
    // next attempt.
    stop();
    return false;
}

void RedisServer::stop()
{
    if (m_cluster)
        return m_cluster->stop();
    // Past this check there is a real process id. For a process that is not running it is 0, and
    // kill() with 0 would signal the test's whole process group.
    if (m_process.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(m_process.processId()), SIGCONT);
    // The SIGCONT before this lets a paused server run again; a stopped process would not act on
    // SIGTERM until then.
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

// Calls launch() rather than start(), so port and folder stay the same. It also works on a paused
// or crashed server, as stop() handles both.
bool RedisServer::restart(QString *error)
{
    if (m_cluster)
        return m_cluster->restart(error);
    stop();
    return launch(error);
}

// The kernel still completes connections to a stopped process's listening port while its backlog
// has room, so clients meet silence rather than a refusal.
void RedisServer::pause()
{
    if (m_cluster)
        return m_cluster->pause();
    ::kill(static_cast<pid_t>(m_process.processId()), SIGSTOP);
}

void RedisServer::resume()
{
    if (m_cluster)
        return m_cluster->resume();
    ::kill(static_cast<pid_t>(m_process.processId()), SIGCONT);
}

void RedisServer::crash()
{
    m_process.kill();
    // Waiting lets QProcess notice the exit, so isRunning() is false on return.
    m_process.waitForFinished(10000);
}

// Runs as Redis's default user, not as the ACL user of url(), so a test can use commands which
// that user lacks. The result is empty when redis-cli takes longer than 10 s.
QString RedisServer::cli(const QStringList &arguments) const
{
    if (m_cluster)
        return m_cluster->cli(arguments);
    QProcess cli;
    QStringList all {
        QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(m_port)};
    // The password is the argument after the flag: with "--requirepass", "secret" the index is 0
    // and element 1 is passed to -a. The size check covers a flag that comes last.
    int auth = m_extraArguments.indexOf(QStringLiteral("--requirepass"));
    if (auth >= 0 && auth + 1 < m_extraArguments.size())
        all += {QStringLiteral("--no-auth-warning"), QStringLiteral("-a"), m_extraArguments.at(auth + 1)};
    cli.start(QStringLiteral("redis-cli"), all + arguments);
    if (!cli.waitForFinished(10000))
        return {};
    return QString::fromUtf8(cli.readAllStandardOutput()).trimmed();
}
