// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "scripted_redis_node.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDateTime>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// The first whole command in buffer (an array of bulk strings, as clients
// send them) and its length in bytes; 0 while it is not whole. What is not
// an array is taken whole as one command without words.
int takeCommand(const QByteArray &buffer, ScriptedRedisNode::Command *command)
{
    // Emptied at each call, since the caller reuses one list. After a result of 0 it may hold the
    // first words of an unfinished command and is not to be used.
    command->clear();
    if (!buffer.startsWith('*'))
        return buffer.size();
    int at = buffer.indexOf("\r\n");
    if (at < 0)
        return 0;
    const int count = buffer.mid(1, at - 1).toInt();
    at += 2;
    for (int i = 0; i < count; ++i) {
        const int end = buffer.indexOf("\r\n", at);
        if (end < 0 || buffer.at(at) != '$')
            return 0;
        const int length = buffer.mid(at + 1, end - at - 1).toInt();
        // Checked before the word is taken, as mid() would silently return a shorter one.
        if (end + 2 + length + 2 > buffer.size())
            return 0;
        command->append(buffer.mid(end + 2, length));
        // For "*2\r\n$3\r\nGET\r\n$1\r\nk\r\n" at goes from 4 to 6 + 2 + 3 + 2 = 13 and then to 15
        // + 2 + 1 + 2 = 20, the length of the whole command.
        at = end + 2 + length + 2;
    }
    return at;
}

// Redis takes command names in either case, so names are compared in upper case.
QByteArray upper(const QByteArray &word)
{
    return word.toUpper();
}

} // namespace

namespace resp {

QByteArray ok()
{
    return "+OK\r\n";
}

QByteArray error(const QByteArray &text)
{
    return '-' + text + "\r\n";
}

QByteArray integer(long long value)
{
    return ':' + QByteArray::number(value) + "\r\n";
}

// The length counts bytes, so the content may hold line ends or zeros: "k1" becomes
// "$2\r\nk1\r\n".
QByteArray bulk(const QByteArray &bytes)
{
    return '$' + QByteArray::number(bytes.size()) + "\r\n" + bytes + "\r\n";
}

// The elements must already be encoded replies; they are joined as they are, which lets arrays
// nest.
QByteArray array(const QList<QByteArray> &elements)
{
    QByteArray out = '*' + QByteArray::number(elements.size()) + "\r\n";
    for (const QByteArray &element : elements)
        out += element;
    return out;
}

// The node id is the port padded with zeros to 40 characters, the length of a Redis node id. Port
// 7001 gives 36 zeros and "7001", so a node keeps its id across ranges and replies.
QByteArray slotRange(int first, int last, const QList<int> &nodePorts)
{
    QList<QByteArray> range {integer(first), integer(last)};
    for (const int port : nodePorts)
        range.append(array(
            {bulk("127.0.0.1"), integer(port), bulk(QByteArray::number(port).rightJustified(40, '0'))}));
    return array(range);
}

} // namespace resp

ScriptedRedisNode::ScriptedRedisNode(Answer answer)
    : m_answer(std::move(answer))
{ }

// The answer function can still be called until the join returns, so whatever it refers to has to
// outlive this object. The listener is closed after the join because run() polls it.
ScriptedRedisNode::~ScriptedRedisNode()
{
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

// The socket listens before the thread starts, so a client may connect as soon as this returns
// true; the kernel queues it until run() accepts.
bool ScriptedRedisNode::start(QString *error)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listener, 16) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        *error = QStringLiteral("cannot listen on loopback: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread(&ScriptedRedisNode::run, this);
    return true;
}

// Returns a copy made under the lock, since the server's thread may append at the same time.
QList<ScriptedRedisNode::Command> ScriptedRedisNode::received() const
{
    std::lock_guard<std::mutex> lock(m_receivedMutex);
    return m_received;
}

// Compares only the leading words, each without regard to case: "CLUSTER", "SLOTS" counts "cluster
// slots" but not a lone "CLUSTER". An empty start matches every command.
int ScriptedRedisNode::countOf(const Command &start) const
{
    std::lock_guard<std::mutex> lock(m_receivedMutex);
    int count = 0;
    for (const Command &command : m_received) {
        bool matches = command.size() >= start.size();
        for (int i = 0; matches && i < start.size(); ++i)
            matches = upper(command[i]) == upper(start[i]);
        count += matches ? 1 : 0;
    }
    return count;
}

QByteArray ScriptedRedisNode::answer(const Command &command, bool asking)
{
    {
        // Recorded before the test's function runs, so received() and countOf() called from it
        // include this command. The lock is released first; held over the call, it would deadlock
        // there.
        std::lock_guard<std::mutex> lock(m_receivedMutex);
        m_received.append(command);
    }
    if (QByteArray reply = m_answer(command, asking); !reply.isEmpty())
        return reply;
    const QByteArray name = command.isEmpty() ? QByteArray() : upper(command[0]);
    if (name == "ASKING")
        return resp::ok();
    if (name == "TIME") {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Redis gives seconds and microseconds: 1234567 ms becomes "1234" and "567000".
        return resp::array(
            {resp::bulk(QByteArray::number(now / 1000)), resp::bulk(QByteArray::number(now % 1000 * 1000))});
    }
    // The value is the same for whichever parameter is asked, and the parameter's name is echoed
    // as the client wrote it.
    if (name == "CONFIG" && command.size() == 3 && upper(command[1]) == "GET")
        return resp::array({resp::bulk(command[2]), resp::bulk("noeviction")});
    return resp::error("ERR the scripted node has no answer to " + name);
}

void ScriptedRedisNode::run()
{
    struct Client {
        int fd;
        QByteArray pending;
        bool asking = false;
    };
    std::vector<Client> clients;
    while (!m_stopping) {
        std::vector<pollfd> polled {{m_listener, POLLIN, 0}};
        for (const Client &client : clients)
            polled.push_back({client.fd, POLLIN, 0});
        ::poll(polled.data(), polled.size(), 20);
        // A client accepted now has no entry in polled before the next round.
        const std::size_t polledClients = clients.size();
        if (polled[0].revents & POLLIN) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0)
                clients.push_back({fd, {}});
        }
        for (std::size_t i = 0; i < polledClients; ++i) {
            // The reference stays valid through the loop body, since clients grows before this
            // loop and shrinks after it.
            Client &client = clients[i];
            if (!(polled[i + 1].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[65536];
            const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ::close(client.fd);
                client.fd = -1;
                continue;
            }
            client.pending.append(buffer, static_cast<int>(n));
            // Replies to all commands of one read are collected here and sent together, in command
            // order.
            QByteArray replies;
            Command command;
            for (int whole = takeCommand(client.pending, &command); whole > 0;
                 whole = takeCommand(client.pending, &command)) {
                client.pending.remove(0, whole);
                // ASKING holds for the one command after it.
                const bool asking = client.asking;
                // Set anew by each command, so ASKING, GET, GET are answered with asking false,
                // true, false. The flag belongs to the connection and survives until its next
                // read.
                client.asking = !command.isEmpty() && upper(command[0]) == "ASKING";
                replies += answer(command, asking);
            }
            // Blocking for the write: the replies of a pipeline go out whole.
            for (int done = 0; done < replies.size();) {
                const ssize_t sent
                    = ::send(client.fd, replies.constData() + done, replies.size() - done, MSG_NOSIGNAL);
                // The socket does not block, so a full send buffer shows as EAGAIN. The loop waits
                // up to 100 ms for room and tries again from done; other clients wait meanwhile.
                if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
                    pollfd writable {client.fd, POLLOUT, 0};
                    ::poll(&writable, 1, 100);
                    continue;
                }
                // Gives up the remaining replies only; the client is closed when a later recv
                // reports the end.
                if (sent <= 0)
                    break;
                done += static_cast<int>(sent);
            }
        }
        for (auto it = clients.begin(); it != clients.end();)
            it = it->fd < 0 ? clients.erase(it) : it + 1;
    }
    for (const Client &client : clients)
        ::close(client.fd);
}
