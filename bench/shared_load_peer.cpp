// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// One process of the many-process benchmark: logs in as USER on the shared
// service at URL (with a zero service delay), says "ready", and on the line
// "go" sends COUNT texts to PEER, 32 at a time in flight (more would wait
// past their deadline on a Redis at full load); it says "done" once its sends
// have their outcomes (a failed one says "failed") and EXPECT texts have
// come. It says so on standard error: standard output carries the library's
// trace of each message.
//
// shared_load_peer URL USER PEER COUNT EXPECT
#include <quorvel/quorvel.h>
#include <tim_emulator.h>

#include <QCoreApplication>
#include <QJsonObject>
#include <QSocketNotifier>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 6) {
        std::fprintf(stderr, "usage: shared_load_peer URL USER PEER COUNT EXPECT\n");
        return 2;
    }
    timemu::setService(argv[1]);
    timemu::setServiceDelay(std::chrono::milliseconds(0));
    const QString peer = QString::fromUtf8(argv[3]);
    const int count = std::atoi(argv[4]);
    const int expect = std::atoi(argv[5]);
    Quorvel *facade = Quorvel::getInstance();
    constexpr int kInFlight = 32;
    int received = 0;
    int sent = 0;
    int outcomes = 0;
    bool done = false;
    const auto sendNext = [&] {
        if (sent < count)
            facade->sendC2CMsg(peer, QStringLiteral("text %1").arg(sent++));
    };
    const auto finishIfDone = [&] {
        if (done || outcomes < count || received < expect)
            return;
        done = true;
        std::fputs("done\n", stderr);
    };
    QObject::connect(facade, &Quorvel::sigRecMsg, &app, [&](const QString &, const QString &) {
        ++received;
        finishIfDone();
    });
    QObject::connect(facade, &Quorvel::sigResult, &app, [&](const QJsonObject &result) {
        const QString kind = result.value(QLatin1String("RequstType")).toString();
        const bool success = result.value(QLatin1String("Success")).toBool();
        if (kind == QLatin1String("Login")) {
            std::fputs(success ? "ready\n" : "failed\n", stderr);
        } else if (kind == QLatin1String("C2C")) {
            ++outcomes;
            if (!success)
                std::fputs("failed\n", stderr);
            sendNext();
        }
        finishIfDone();
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char line[16] = {};
        if (::read(STDIN_FILENO, line, sizeof line - 1) <= 0) {
            QCoreApplication::exit(0);
            return;
        }
        for (int i = 0; i < kInFlight; ++i)
            sendNext();
        finishIfDone();
    });
    facade->initIM();
    facade->login(0, QString::fromUtf8(argv[2]), 0, QStringLiteral("signature"));
    return app.exec();
}
