// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// quorvel-emulator console [--listen HOST:PORT] [--token-file FILE]: a page
// and a JSON API for the shared service, until interrupted.
#include "command/console_access.h"
#include "command/console_api.h"
#include "command/service_client.h"
#include "command/subcommands.h"

#include <httplib.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <thread>

namespace timemu::command {

namespace {

constexpr char kDefaultListen[] = "127.0.0.1:8470";
// Enough for a few pages with their event streams, and API clients beside them.
constexpr std::size_t kThreads = 32;

std::string urlHost(const std::string &host)
{
    return host.find(':') != std::string::npos ? '[' + host + ']' : host;
}

} // namespace

int runConsole(const CommandLine &line)
{
    const ListenAddress address = parseListenAddress(line.value("--listen").value_or(kDefaultListen));
    std::optional<std::string> token;
    if (const std::optional<std::string> path = line.value("--token-file"))
        token = readTokenFile(*path);
    if (!address.loopback && !token)
        throw usageError(
            "--listen " + address.host + " is no loopback address: give --token-file FILE as well");

    ConsoleSetup setup;
    setup.service = line;
    {
        const ServiceClient client(line); // names a bad URL or namespace now, not at the first request
        setup.nameSpace = client.keys().nameSpace();
        setup.shownService = client.endpoint().shown();
    }
    ConsoleAccess access(address, token);
    std::atomic<bool> stopping {false};
    setup.access = &access;
    setup.stopping = &stopping;

    // SIGINT and SIGTERM end the console in order, from a thread of its own;
    // every other thread, the server's included, leaves them blocked.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    httplib::Server server;
    // Without SO_REUSEPORT, which httplib sets: with it a second console on
    // the same port would listen too, and take a share of the requests.
    server.set_socket_options([](socket_t socket) {
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    server.set_default_headers({
        {"Content-Security-Policy",
            "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
            "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
    });
    addConsoleRoutes(server, setup);

    const int port = address.port == 0
        ? server.bind_to_any_port(address.host)
        : (server.bind_to_port(address.host, address.port) ? address.port : -1);
    if (port < 0) {
        const bool inUse = errno == EADDRINUSE;
        throw CommandError(kExitFailed,
            "cannot listen on " + urlHost(address.host) + ':' + std::to_string(address.port)
                + (inUse ? ": the port is in use" : ""));
    }
    access.setPort(port);
    std::printf("quorvel-emulator console: http://%s:%d/ (%s, namespace %s)\n", urlHost(address.host).c_str(),
        port, setup.shownService.c_str(), setup.nameSpace.c_str());
    std::fflush(stdout);

    std::thread stopper([&] {
        int signal = 0;
        sigwait(&signals, &signal);
        stopping = true;
        server.stop();
    });
    server.listen_after_bind();
    // Ended otherwise than by a signal: the stopper still waits for one.
    if (!stopping.exchange(true))
        pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return 0;
}

} // namespace timemu::command
