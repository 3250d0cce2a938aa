// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A tiny host: logs in, sends "hello" to the peer "echo", logs out once the
// answer has come, and prints each outcome and message. On the emulator
// every request succeeds, so it exits with 0; any failed outcome exits 1.
//! [host]
#include <quorvel/quorvel.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Quorvel *im = Quorvel::getInstance();

    // Signals come on the SDK's threads; with the application as context
    // each slot runs queued on the main thread, with its own copy.
    QObject::connect(im, &Quorvel::sigResult, &app, [im](const QJsonObject &result) {
        std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
        if (!result.value(QLatin1String("Success")).toBool()) {
            QCoreApplication::exit(1);
            return;
        }
        const QString kind = result.value(QLatin1String("RequstType")).toString();
        if (kind == QLatin1String("Login"))
            im->sendC2CMsg(QStringLiteral("echo"), QStringLiteral("hello"));
        else if (kind == QLatin1String("Logout"))
            QCoreApplication::quit();
    });
    QObject::connect(im, &Quorvel::sigRecMsg, &app, [im](const QString &peer, const QString &text) {
        std::printf("%s: %s\n", qUtf8Printable(peer), qUtf8Printable(text));
        im->logout();
    });

    im->initIM();
    im->login(1400000000, QStringLiteral("consumer"), 1, QStringLiteral("signature"));
    const int status = app.exec();
    im->uninitIM();
    return status;
}
//! [host]
