// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A host on the shared service, for the tests that need many processes: it
// logs in, sends numbered texts, and prints what it receives, one line each
// as its observer handles it ("from PEER TEXT"), flushed at once, so that a
// test that kills it knows what it had handled.
//
// shared_peer USER [--to PEER,PEER... --count N [--interval MS]] [--expect N]
//     [--stall-after N]
// Texts are "USER I", I from 0, sent to the peers in turn. Every failed send
// prints "failed CODE MS", MS the time from the send to its outcome. With
// --expect the peer logs out and exits once its sends have their outcomes and
// N messages have come; --stall-after makes the observer stop, for ever,
// after handling N messages.
#include <quorvel/quorvel.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>

namespace {

struct Options {
    QString user;
    QStringList peers;
    int count = 0;
    int intervalMs = 0;
    int expect = -1;
    int stallAfter = -1;
};

bool parse(const QStringList &arguments, Options *options)
{
    if (arguments.size() < 2)
        return false;
    options->user = arguments.at(1);
    for (int i = 2; i + 1 < arguments.size(); i += 2) {
        const QString &name = arguments.at(i);
        const QString &value = arguments.at(i + 1);
        bool ok = true;
        if (name == QLatin1String("--to"))
            options->peers = value.split(QLatin1Char(','));
        else if (name == QLatin1String("--count"))
            options->count = value.toInt(&ok);
        else if (name == QLatin1String("--interval"))
            options->intervalMs = value.toInt(&ok);
        else if (name == QLatin1String("--expect"))
            options->expect = value.toInt(&ok);
        else if (name == QLatin1String("--stall-after"))
            options->stallAfter = value.toInt(&ok);
        else
            return false;
        if (!ok)
            return false;
    }
    return arguments.size() % 2 == 0;
}

void printLine(const QString &line)
{
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Options options;
    if (!parse(app.arguments(), &options)) {
        std::fprintf(stderr, "usage: shared_peer USER [--to PEERS --count N [--interval MS]] [--expect N] "
                             "[--stall-after N]\n");
        return 2;
    }
    Quorvel *facade = Quorvel::getInstance();
    std::atomic<int> received {0};
    int outcomes = 0;
    bool exiting = false;
    QElapsedTimer clock;
    clock.start();
    std::deque<qint64> sentAt; // sends get their outcomes in order
    QTimer sender;
    int nextText = 0;

    const auto finishIfDone = [&] {
        if (exiting || options.expect < 0 || outcomes < options.count || received.load() < options.expect)
            return;
        exiting = true;
        facade->logout();
    };

    QObject::connect(
        facade, &Quorvel::sigRecMsg, facade,
        [&](const QString &peer, const QString &info) {
            printLine(QStringLiteral("from %1 %2").arg(peer, info));
            if (++received == options.stallAfter) {
                for (;;)
                    QThread::sleep(60);
            }
            QMetaObject::invokeMethod(&app, finishIfDone, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    QObject::connect(facade, &Quorvel::sigKickOffline, &app, [] { printLine(QStringLiteral("forced offline")); });
    QObject::connect(
        facade, &Quorvel::sigResult, &app,
        [&](const QJsonObject &result) {
            const QString kind = result.value(QLatin1String("RequstType")).toString();
            const bool success = result.value(QLatin1String("Success")).toBool();
            const int code = result.value(QLatin1String("ErrorCode")).toInt();
            if (kind == QLatin1String("Login")) {
                printLine(success ? QStringLiteral("logged in") : QStringLiteral("login failed %1").arg(code));
                if (!success)
                    return QCoreApplication::exit(1);
                if (options.count > 0 && !options.peers.isEmpty())
                    sender.start(options.intervalMs);
                finishIfDone();
            } else if (kind == QLatin1String("C2C")) {
                ++outcomes;
                const qint64 took = sentAt.empty() ? -1 : clock.elapsed() - sentAt.front();
                if (!sentAt.empty())
                    sentAt.pop_front();
                if (!success)
                    printLine(QStringLiteral("failed %1 %2").arg(code).arg(took));
                if (outcomes == options.count)
                    printLine(QStringLiteral("sent %1").arg(outcomes));
                finishIfDone();
            } else if (kind == QLatin1String("Logout")) {
                printLine(QStringLiteral("done %1").arg(received.load()));
                facade->uninitIM();
                QCoreApplication::exit(0);
            }
        },
        Qt::QueuedConnection);
    QObject::connect(&sender, &QTimer::timeout, &app, [&] {
        // Without an interval, every text goes at once.
        do {
            const QString &peer = options.peers.at(nextText % options.peers.size());
            sentAt.push_back(clock.elapsed());
            facade->sendC2CMsg(peer, QStringLiteral("%1 %2").arg(options.user).arg(nextText));
            ++nextText;
        } while (options.intervalMs == 0 && nextText < options.count);
        if (nextText >= options.count)
            sender.stop();
    });

    facade->initIM();
    facade->login(0, options.user, 0, QStringLiteral("signature"));
    return app.exec();
}
