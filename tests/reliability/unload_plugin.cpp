// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A plugin as a host application would load one: it links libquorvel, which
// is loaded with it and unloaded with it.
#include <quorvel/quorvel.h>

#include <tim_emulator.h>

#include <QJsonObject>

#include <cstdio>

extern "C" Q_DECL_EXPORT int quorvelPluginRun()
{
    Quorvel *facade = Quorvel::getInstance();
    if (Quorvel::getInstance() != facade)
        return 1;
    // A connection that only the facade's destruction at unload releases; it
    // prints each outcome: a log-out's, then another's, still pending when
    // the library is unloaded and reported by the facade's destruction.
    QObject::connect(facade, &Quorvel::sigResult, [](const QJsonObject &result) {
        std::printf("result %s %d\n", qPrintable(result.value(QStringLiteral("RequstType")).toString()),
            result.value(QStringLiteral("ErrorCode")).toInt());
    });
    facade->initIM();
    timemu::setRequestMode(timemu::RequestMode::Manual);
    facade->logout();
    timemu::completeNext(timemu::Outcome::succeeded());
    facade->logout();
    return 0;
}
