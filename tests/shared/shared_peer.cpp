// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A host on the shared service, for the tests that need many processes: it
// logs in, sends numbered texts, and prints what it receives, one line each
// as its observer handles it ("from PEER TEXT"), flushed at once, so that a
// test that kills it knows what it had handled.
//
// shared_peer USER [--to PEER,PEER... --count N [--interval MS]]
//     [--group GROUP --group-every K] [--expect N] [--stall-after N [--stall-for MS]]
// Texts are "USER I", I from 0, sent to the peers in turn; with --group each
// K-th of them goes to GROUP instead. Every failed send prints
// "failed CODE MS I AT", MS the time from the send to its outcome, AT the
// time of the outcome (Unix ms). With --expect the peer logs out and exits
// once its sends have their outcomes and N messages have come; --stall-after
// makes the observer stop after handling N messages, for ever or, with
// --stall-for, for MS and then go on.
#include <quorvel/quorvel.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

namespace {

// Texts in flight at once without an interval.
constexpr int kInFlight = 64;

struct Options {
    QString user;
    QStringList peers;
    int count = 0;
    int intervalMs = 0;
    int expect = -1;
    int stallAfter = -1;
    int stallForMs = -1;
    QString group;
    int groupEvery = 0;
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
        else if (name == QLatin1String("--stall-for"))
            options->stallForMs = value.toInt(&ok);
        else if (name == QLatin1String("--group"))
            options->group = value;
        else if (name == QLatin1String("--group-every"))
            options->groupEvery = value.toInt(&ok);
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
    // One call, so that the library's own trace lines (printed on its
    // threads) never land inside the line.
    const QByteArray text = line.toUtf8() + '\n';
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Options options;
    if (!parse(app.arguments(), &options)) {
        std::fprintf(stderr,
            "usage: shared_peer USER [--to PEERS --count N [--interval MS]] "
            "[--group GROUP --group-every K] [--expect N] [--stall-after N [--stall-for MS]]\n");
        return 2;
    }
    Quorvel *facade = Quorvel::getInstance();
    std::atomic<int> received {0};
    int outcomes = 0;
    bool exiting = false;
    QElapsedTimer clock;
    clock.start();
    struct Sent {
        qint64 at;
        int text;
    };
    // Sends of one kind get their outcomes in order.
    std::map<QString, std::deque<Sent>> sent;
    QTimer sender;
    int nextText = 0;
    const auto sendNext = [&] {
        const QString text = QStringLiteral("%1 %2").arg(options.user).arg(nextText);
        if (options.groupEvery > 0 && nextText % options.groupEvery == options.groupEvery - 1) {
            sent[QStringLiteral("C2G")].push_back({clock.elapsed(), nextText});
            facade->sendC2GMsg(options.group, text);
        } else {
            sent[QStringLiteral("C2C")].push_back({clock.elapsed(), nextText});
            facade->sendC2CMsg(options.peers.at(nextText % options.peers.size()), text);
        }
        ++nextText;
    };
    // Without an interval, texts go as fast as their outcomes come, a window
    // of them at a time: one queued behind thousands would fail, as the
    // service fails a request whose answer is long overdue.
    const auto fillWindow = [&] {
        while (nextText < options.count && nextText - outcomes < kInFlight)
            sendNext();
    };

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
                if (options.stallForMs < 0) {
                    for (;;)
                        QThread::sleep(60);
                }
                QThread::msleep(static_cast<unsigned long>(options.stallForMs));
            }
            QMetaObject::invokeMethod(&app, finishIfDone, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    QObject::connect(
        facade, &Quorvel::sigKickOffline, &app, [] { printLine(QStringLiteral("forced offline")); });
    QObject::connect(
        facade, &Quorvel::sigResult, &app,
        [&](const QJsonObject &result) {
            const QString kind = result.value(QLatin1String("RequstType")).toString();
            const bool success = result.value(QLatin1String("Success")).toBool();
            const int code = result.value(QLatin1String("ErrorCode")).toInt();
            if (kind == QLatin1String("Login")) {
                printLine(
                    success ? QStringLiteral("logged in") : QStringLiteral("login failed %1").arg(code));
                if (!success)
                    return QCoreApplication::exit(1);
                if (options.count > 0 && !options.peers.isEmpty())
                    sender.start(options.intervalMs);
                finishIfDone();
            } else if (kind == QLatin1String("C2C") || kind == QLatin1String("C2G")) {
                ++outcomes;
                std::deque<Sent> &ofKind = sent[kind];
                const qint64 took = ofKind.empty() ? -1 : clock.elapsed() - ofKind.front().at;
                const int text = ofKind.empty() ? -1 : ofKind.front().text;
                if (!ofKind.empty())
                    ofKind.pop_front();
                if (!success)
                    printLine(QStringLiteral("failed %1 %2 %3 %4")
                                  .arg(code)
                                  .arg(took)
                                  .arg(text)
                                  .arg(QDateTime::currentMSecsSinceEpoch()));
                if (outcomes == options.count)
                    printLine(QStringLiteral("sent %1").arg(outcomes));
                if (options.intervalMs == 0)
                    fillWindow();
                finishIfDone();
            } else if (kind == QLatin1String("Logout")) {
                printLine(QStringLiteral("done %1").arg(received.load()));
                facade->uninitIM();
                QCoreApplication::exit(0);
            }
        },
        Qt::QueuedConnection);
    QObject::connect(&sender, &QTimer::timeout, &app, [&] {
        if (options.intervalMs > 0) {
            sendNext();
        } else {
            fillWindow();
            sender.stop();
        }
        if (nextText >= options.count)
            sender.stop();
    });

    facade->initIM();
    facade->login(0, options.user, 0, QStringLiteral("signature"));
    return app.exec();
}
