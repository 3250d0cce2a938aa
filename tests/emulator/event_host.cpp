// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A host that makes the embedded service do a bit of everything, one request
// after the other, and leaves one request pending at uninitIM. What it did is
// read back from its event file.
#include <quorvel/quorvel.h>
#include <tim_emulator.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>

#include <functional>

namespace {

// Makes the request and waits for its result.
bool await(const std::function<void()> &request)
{
    int results = 0;
    const QMetaObject::Connection connection
        = QObject::connect(Quorvel::getInstance(), &Quorvel::sigResult, [&results] { ++results; });
    request();
    QElapsedTimer timer;
    timer.start();
    while (results == 0 && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QObject::disconnect(connection);
    return results == 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Quorvel *im = Quorvel::getInstance();
    im->initIM();
    const std::function<void()> steps[] = {
        [im] { im->login(1400, "alice", 0, "top-secret-signature"); },
        [im] { im->sendC2CMsg("echo", "hi"); },
        [im] { im->sendC2CMsg("", "to nobody"); },
        // A Latin-1 peer: bytes that are not UTF-8.
        [im] { im->sendC2CMsg(QString::fromUtf8("ren\u00e9e"), "bonjour"); },
        // Identifiers that hold a quote and a backslash.
        [im] { im->sendC2CMsg("say \"hi\"", "quoted"); },
        [im] { im->joinGroup("a\\b\"c"); },
        [im] { im->createGroup("team"); },
        [im] { im->sendC2GMsg("lobby", "not yet"); },
        [im] { im->joinGroup("lobby"); },
        [im] { im->sendC2GMsg("lobby", "hello all"); },
        [im] { im->quitGroup("lobby"); }, // fails: QUORVEL_EMULATOR_FAULTS
        [im] { im->queryGroupMemberList("lobby"); },
        [im] { im->logout(); },
        [im] { im->login(1400, "bob", 0, "another-signature"); },
    };
    for (const auto &step : steps) {
        if (!await(step))
            return 1;
    }
    // Its outcome comes from uninitIM: a long latency keeps it pending there
    // however slowly this process runs.
    timemu::setLatency("SendMsg", std::chrono::minutes(1));
    im->sendC2CMsg("echo", "left pending");
    im->uninitIM();
    return 0;
}
