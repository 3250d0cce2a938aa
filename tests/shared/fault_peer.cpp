// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A host on the shared service for the fault table: it logs in, sends
// numbered texts to its peers in turn, and says on standard output, one line
// each with the wall-clock time in ms first, what it sent, what came of it
// and what it received:
//   T sent K PEER | T ok K | T failed K CODE | T from PEER TEXT
//   T login ok | T login failed CODE | T logout ok | T logout failed CODE
//   T file ok | T file failed CODE
// Texts are "USER K" (a received one is shown so, without its padding).
// Commands on standard input, one a line:
//   interval MS   sends one text every MS ms (0: none; the start)
//   burst N       sends N texts, one after the other, each time (1: the start)
//   window N      keeps N texts in flight, the next sent as one has its
//                 outcome (0: none; the start)
//   group ID      sends to the group ID instead ("group" alone: to the peers)
//   size BYTES    pads each text to BYTES bytes (0: no padding; the start)
//   file PATH     sends the file to the first peer
//   relogin       logs out and in again: what was not acknowledged comes again
//   quit          logs out and exits once every send has its outcome
//
// fault_peer USER [PEER,PEER...]
#include <quorvel/quorvel.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>
#include <unistd.h>

namespace {

void say(const QString &line)
{
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    std::fprintf(stdout, "%lld %s\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()),
        line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: fault_peer USER [PEER,PEER...]\n");
        return 2;
    }
    const QString user = arguments.at(1);
    const QStringList peers = arguments.size() > 2 ? arguments.at(2).split(QLatin1Char(',')) : QStringList();
    Quorvel *facade = Quorvel::getInstance();
    std::deque<int> waiting; // texts sent, in order: outcomes come in order
    int next = 0;
    int perTick = 1;
    int textBytes = 0;
    int window = 0;
    QString group;
    bool quitting = false;
    bool relogging = false;
    QTimer sender;

    const auto sendNext = [&] {
        if (peers.isEmpty() && group.isEmpty())
            return;
        const QString &to = group.isEmpty() ? peers.at(next % peers.size()) : group;
        waiting.push_back(next);
        say(QStringLiteral("sent %1 %2").arg(next).arg(to));
        const QString text = QStringLiteral("%1 %2").arg(user).arg(next).leftJustified(textBytes);
        if (group.isEmpty())
            facade->sendC2CMsg(to, text);
        else
            facade->sendC2GMsg(to, text);
        ++next;
    };
    const auto finishIfDone = [&] {
        if (quitting && waiting.empty())
            facade->logout();
    };
    QObject::connect(
        facade, &Quorvel::sigRecMsg, facade,
        [](const QString &peer, const QString &info) {
            say(QStringLiteral("from %1 %2").arg(peer, info.section(QLatin1Char(' '), 0, 1)));
        },
        Qt::DirectConnection);
    QObject::connect(facade, &Quorvel::sigResult, &app, [&](const QJsonObject &result) {
        const QString kind = result.value(QLatin1String("RequstType")).toString();
        const bool success = result.value(QLatin1String("Success")).toBool();
        const QString code = QString::number(result.value(QLatin1String("ErrorCode")).toInt());
        if (kind == QLatin1String("Login")) {
            say(success ? QStringLiteral("login ok") : QStringLiteral("login failed ") + code);
        } else if ((kind == QLatin1String("C2C") || kind == QLatin1String("C2G")) && !waiting.empty()) {
            const int text = waiting.front();
            waiting.pop_front();
            say(success ? QStringLiteral("ok %1").arg(text)
                        : QStringLiteral("failed %1 %2").arg(text).arg(code));
            if (!quitting && static_cast<int>(waiting.size()) < window)
                sendNext();
            finishIfDone();
        } else if (kind == QLatin1String("C2CFile")) {
            say(success ? QStringLiteral("file ok") : QStringLiteral("file failed ") + code);
        } else if (kind == QLatin1String("Logout")) {
            say(success ? QStringLiteral("logout ok") : QStringLiteral("logout failed ") + code);
            if (relogging) {
                relogging = false;
                facade->login(0, user, 0, QStringLiteral("signature"));
                return;
            }
            say(QStringLiteral("done"));
            facade->uninitIM();
            QCoreApplication::exit(0);
        }
    });
    QObject::connect(&sender, &QTimer::timeout, &app, [&] {
        for (int i = 0; i < perTick; ++i)
            sendNext();
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray partial;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        partial.append(buffer, static_cast<int>(n));
        for (int end = partial.indexOf('\n'); end >= 0; end = partial.indexOf('\n')) {
            const QStringList words = QString::fromUtf8(partial.left(end)).split(QLatin1Char(' '));
            partial.remove(0, end + 1);
            const QString &command = words.at(0);
            if (command == QLatin1String("interval") && words.size() == 2) {
                const int ms = words.at(1).toInt();
                if (ms > 0)
                    sender.start(ms);
                else
                    sender.stop();
            } else if (command == QLatin1String("burst") && words.size() == 2) {
                perTick = std::max(1, words.at(1).toInt());
            } else if (command == QLatin1String("window") && words.size() == 2) {
                window = std::max(0, words.at(1).toInt());
                while ((!peers.isEmpty() || !group.isEmpty()) && static_cast<int>(waiting.size()) < window)
                    sendNext();
            } else if (command == QLatin1String("group")) {
                group = words.value(1);
            } else if (command == QLatin1String("size") && words.size() == 2) {
                textBytes = std::max(0, words.at(1).toInt());
            } else if (command == QLatin1String("file") && words.size() == 2 && !peers.isEmpty()) {
                facade->sendC2CFile(peers.at(0), words.at(1));
            } else if (command == QLatin1String("relogin")) {
                relogging = true;
                facade->logout();
            } else if (command == QLatin1String("quit")) {
                sender.stop();
                window = 0;
                quitting = true;
                finishIfDone();
            }
        }
    });

    facade->initIM();
    facade->login(0, user, 0, QStringLiteral("signature"));
    return app.exec();
}
