// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "tcp_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Bytes from one read, held back until due; written counts how many of them have already been sent
// on.
struct Chunk {
    Clock::time_point due;
    std::string bytes;
    std::size_t written = 0;
};

// One way of a connection: what came from `from`, waiting for `to`.
struct Direction {
    int from = -1;
    int to = -1;
    std::deque<Chunk> waiting;
    bool ended = false; // `from` closed or failed
};

// A proxied connection has two sockets, and each appears in both directions: as the source of one
// and the target of the other. They are therefore closed through up alone.
struct Link {
    Direction up; // client to server
    Direction down; // server to client
    bool broken = false;
};

void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

sockaddr_in loopback(int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

// Takes at most one buffer per call; the rest stays readable for the next round. A read that
// merely found nothing or was interrupted leaves the direction open.
void readInto(Direction &direction, Clock::time_point due)
{
    char buffer[65536];
    const ssize_t n = ::recv(direction.from, buffer, sizeof buffer, 0);
    if (n > 0)
        direction.waiting.push_back({due, std::string(buffer, static_cast<std::size_t>(n)), 0});
    else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        direction.ended = true;
}

// False when the other side is gone.
bool writeDue(Direction &direction, Clock::time_point now)
{
    // Stops at the first chunk that is not due, so bytes keep their order even when the delay is
    // lowered: a newer chunk with an earlier time still waits behind the older one.
    while (!direction.waiting.empty() && direction.waiting.front().due <= now) {
        Chunk &chunk = direction.waiting.front();
        const ssize_t n = ::send(direction.to, chunk.bytes.data() + chunk.written,
            chunk.bytes.size() - chunk.written, MSG_NOSIGNAL);
        // A full send buffer or an interrupted call is not the end of the connection; the chunk
        // stays in front for a later round.
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        chunk.written += static_cast<std::size_t>(n);
        // After a partial send the next call continues at written, so no byte is lost or repeated.
        if (chunk.written < chunk.bytes.size())
            return true;
        direction.waiting.pop_front();
    }
    return true;
}

} // namespace

TcpProxy::~TcpProxy()
{
    stop();
}

bool TcpProxy::start(int targetPort, QString *error)
{
    m_targetPort = targetPort;
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listener, 64) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0
        || ::pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = QStringLiteral("the proxy cannot listen on loopback: %1")
                     .arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // Keeps accept4 from blocking the only thread if a client is gone again between poll and
    // accept.
    setNonBlocking(m_listener);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread(&TcpProxy::run, this);
    return true;
}

void TcpProxy::stop()
{
    if (m_thread.joinable()) {
        // Set before the byte is written, so the thread that the byte wakes finds the flag.
        m_stopping = true;
        const char byte = 0;
        (void)!::write(m_wakePipe[1], &byte, 1);
        m_thread.join();
    }
    for (int *fd : {&m_listener, &m_wakePipe[0], &m_wakePipe[1]}) {
        // Closed only after the join, as run() polls these descriptors. Setting them to -1 makes a
        // second stop(), such as the destructor's, do nothing.
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void TcpProxy::run()
{
    std::vector<std::unique_ptr<Link>> links;
    while (!m_stopping) {
        // Read once per round, so that the poll request and the handling below agree even if the
        // mode changes in between.
        const bool stalled = m_stalled;
        const Clock::time_point now = Clock::now();
        // Woken at the next due chunk, and often enough to see a change of mode.
        auto wait = std::chrono::milliseconds(20);
        std::vector<pollfd> polled {{m_listener, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        for (const auto &link : links) {
            for (Direction *direction : {&link->up, &link->down}) {
                const bool due = !direction->waiting.empty() && direction->waiting.front().due <= now;
                if (!direction->waiting.empty() && !due) {
                    // The cast cuts off fractions, hence the extra millisecond: a chunk due in 4.6
                    // ms gives 4 + 1 = 5, where 4 would wake the loop too early.
                    wait = std::min(wait,
                        std::chrono::duration_cast<std::chrono::milliseconds>(
                            direction->waiting.front().due - now)
                            + std::chrono::milliseconds(1));
                }
                short events = 0;
                if (!stalled && !direction->ended)
                    events |= POLLIN;
                // Two entries are added for each direction, even with no events wanted. Link i
                // thus starts at entry 2 + 4 * i, which the loop after the poll relies on.
                polled.push_back({direction->from, events, 0});
                // Room for writing is asked for only when a chunk is due; an idle socket is nearly
                // always writable and would make poll return at once.
                polled.push_back({direction->to, static_cast<short>(!stalled && due ? POLLOUT : 0), 0});
            }
        }
        ::poll(polled.data(), polled.size(), static_cast<int>(wait.count()));
        // A link accepted now has no entries in polled before the next round.
        const std::size_t polledLinks = links.size();
        if (polled[0].revents & POLLIN) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client >= 0) {
                const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const sockaddr_in target = loopback(m_targetPort);
                // The connect is made while the socket still blocks, so its result is known here.
                // If the target refuses, the client sees its accepted connection close.
                if (server >= 0
                    && ::connect(server, reinterpret_cast<const sockaddr *>(&target), sizeof target) == 0) {
                    setNonBlocking(server);
                    auto link = std::make_unique<Link>();
                    link->up.from = link->down.to = client;
                    link->up.to = link->down.from = server;
                    links.push_back(std::move(link));
                } else {
                    ::close(client);
                    if (server >= 0)
                        ::close(server);
                }
            }
        }
        if (polled[1].revents & POLLIN) {
            char drained[16];
            // Emptied because a byte left in the pipe would end each later poll at once; the pipe
            // does not block, so the loop ends when it is empty.
            while (::read(m_wakePipe[0], drained, sizeof drained) > 0) { }
        }
        // Taken anew since the poll may have slept; the delays count from about when the bytes
        // were read.
        const Clock::time_point after = Clock::now();
        const auto delay = std::chrono::milliseconds(m_delayMs.load());
        // Replies get both delays: with 50 and 30 ms, requests are held for 50 ms and replies for
        // 80 ms.
        const auto replyDelay = delay + std::chrono::milliseconds(m_replyDelayMs.load());
        std::size_t at = 2;
        for (std::size_t i = 0; i < polledLinks; ++i) {
            Link *link = links[i].get();
            for (Direction *direction : {&link->up, &link->down}) {
                const short readable = polled[at].revents;
                // Moves on before the stalled check, so the entries stay matched to their
                // directions.
                at += 2;
                // While stalled nothing is read or written, but the connections stay open and
                // waiting chunks are kept.
                if (stalled)
                    continue;
                if (readable & (POLLIN | POLLHUP | POLLERR))
                    readInto(*direction, after + (direction == &link->down ? replyDelay : delay));
                if (!writeDue(*direction, after))
                    link->broken = true;
            }
            // A side that closed ends the link once what it sent has gone on.
            for (const Direction *direction : {&link->up, &link->down}) {
                if (direction->ended && direction->waiting.empty())
                    link->broken = true;
            }
        }
        // Broken links go only now, as erasing one earlier would shift the others against their
        // poll entries.
        links.erase(std::remove_if(links.begin(), links.end(),
                        [](const std::unique_ptr<Link> &link) {
                            if (!link->broken)
                                return false;
                            ::close(link->up.from);
                            ::close(link->up.to);
                            return true;
                        }),
            links.end());
    }
    // Links still open at the stop are closed at once; chunks that wait in them are dropped.
    for (const auto &link : links) {
        ::close(link->up.from);
        ::close(link->up.to);
    }
}
