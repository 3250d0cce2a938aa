/*
 * Accepts loopback connections on one thread and sends the same prepared error reply for each
 * whole command it reads. start() opens the listener and learns its port before it launches run(),
 * which polls the listener and the clients and keeps each client's unfinished bytes until
 * commandLength() finds a complete command. The destructor raises m_stopping, joins the thread and
 * only then closes the listener, because run() uses it until the end.
 */
#include "refusing_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// The length of the first whole command in buffer (an array of bulk strings,
// as clients send them), 0 while it is not whole.
int commandLength(const QByteArray &buffer)
{
    // Input that does not start with '*' is consumed whole, so it gets one reply and cannot block
    // the buffer.
    if (!buffer.startsWith('*'))
        return buffer.isEmpty() ? 0 : buffer.size(); // not a command: taken as one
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
        // Skips the length line's end, the bytes and their own line end. For
        // "*1\r\n$4\r\nPING\r\n", at is 4 and end is 6, so at becomes 6 + 2 + 4 + 2 = 14, the size
        // of the whole command.
        at = end + 2 + length + 2;
        if (at > buffer.size())
            return 0;
    }
    return at;
}

} // namespace

RefusingServer::RefusingServer(QByteArray error)
    : m_reply('-' + error + "\r\n")
{ }

RefusingServer::~RefusingServer()
{
    m_stopping = true;
    // Not joinable when start() failed or was never called. Otherwise run() sees the flag after
    // its current poll, which lasts 20 ms at most.
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

bool RefusingServer::start(QString *error)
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
    // Port 0 was asked for, so the number the kernel chose comes from getsockname. It is stored
    // before the thread exists.
    m_port = ntohs(address.sin_port);
    m_thread = std::thread(&RefusingServer::run, this);
    return true;
}

void RefusingServer::run()
{
    struct Client {
        int fd;
        QByteArray pending;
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
            // Entry 0 is the listener, so client i has entry i + 1. This holds because closed
            // clients are only marked in this loop and erased after it.
            if (!(polled[i + 1].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[65536];
            const ssize_t n = ::recv(clients[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ::close(clients[i].fd);
                clients[i].fd = -1;
                continue;
            }
            clients[i].pending.append(buffer, static_cast<int>(n));
            // One read may carry several pipelined commands, and each gets its reply; an
            // incomplete tail stays in pending for the next read.
            for (int whole = commandLength(clients[i].pending); whole > 0;
                 whole = commandLength(clients[i].pending)) {
                clients[i].pending.remove(0, whole);
                (void)!::send(clients[i].fd, m_reply.constData(), m_reply.size(), MSG_NOSIGNAL);
            }
        }
        for (auto it = clients.begin(); it != clients.end();)
            it = it->fd < 0 ? clients.erase(it) : it + 1;
    }
    for (const Client &client : clients)
        ::close(client.fd);
}
