// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A tiny host: logs in, logs out, and prints each outcome. On the emulator
// every request succeeds, so it exits with 0; any failed outcome exits 1.
#include <quorvel/quorvel.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Quorvel *im = Quorvel::getInstance();

    // Outcomes come on the SDK's threads; with the application as context
    // the slot runs queued on the main thread, with its own copy.
    QObject::connect(im, &Quorvel::sigResult, &app, [im](const QJsonObject &result) {
        std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
        if (!result.value(QLatin1String("Success")).toBool()) {
            QCoreApplication::exit(1);
            return;
        }
        const QString kind = result.value(QLatin1String("RequstType")).toString();
        if (kind == QLatin1String("Login"))
            im->logout();
        else if (kind == QLatin1String("Logout"))
            QCoreApplication::quit();
    });

    im->initIM();
    im->login(1400000000, QStringLiteral("consumer"), 1, QStringLiteral("signature"));
    const int status = app.exec();
    im->uninitIM();
    return status;
}
