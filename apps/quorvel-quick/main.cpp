// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// quorvel-quick: a chat in Qt Quick Controls through the QML module Quorvel,
// run on the libtim emulator: its own embedded service, or a shared one
// with --service.
#include "demo_options.h"
#include "quick_app.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("quorvel-quick"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quorvel"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A chat in Qt Quick through the Quorvel QML module on the libtim emulator: the peer "
                       "\"echo\" answers every message and file, and the group \"lobby\" has echo in it."));
    parser.addHelpOption();
    const QCommandLineOption user(
        QStringLiteral("user"), QStringLiteral("Fill in the sign-in form with <id>."), QStringLiteral("id"));
    parser.addOption(user);
    DemoOptions options(&parser);
    parser.process(app);
    if (!options.apply())
        return 2;

    QQmlApplicationEngine engine;
    QuickAppSettings settings;
    settings.initialUser = parser.value(user);
    settings.downloadFolder = options.downloads();
    settings.appId = options.appId();
    settings.accountType = options.accountType();
    if (!loadQuickApp(&engine, settings))
        return 1;
    return app.exec();
}
