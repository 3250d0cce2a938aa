// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// quorvel-desktop: a chat window on the Quorvel facade, run on the libtim
// emulator: its own embedded service, or a shared one with --service.
#include "chat_session.h"
#include "chat_window.h"
#include "demo_options.h"
#include "emulator_menu.h"
#include "sign_in_form.h"

#include <quorvel/quorvel_client.h>

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A chat window through the Quorvel facade on the libtim emulator: the peer \"echo\" "
                       "answers every message and file, and the group \"lobby\" has echo in it."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption user(
        QStringLiteral("user"), QStringLiteral("Fill in the sign-in form with <id>."), QStringLiteral("id"));
    parser.addOption(user);
    std::unique_ptr<DemoOptions> options;
    bool parsed = false;
    {
        // Read once before the window's application exists, so that --help
        // and a wrong value need no display. Qt's own options (-platform,
        // -style, ...) are known only to QApplication, which takes them out.
        QCoreApplication reader(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("quorvel-desktop"));
        options = std::make_unique<DemoOptions>(&parser);
        parsed = parser.parse(QCoreApplication::arguments());
        if (parser.isSet(help))
            parser.showHelp();
        if (parsed && !options->apply())
            return 2;
        if (!parsed && parser.unknownOptionNames().isEmpty()) {
            std::fprintf(stderr, "quorvel-desktop: %s\n", qPrintable(parser.errorText()));
            return 2;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorvel-desktop"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quorvel"));
    if (!parsed) {
        parser.process(app);
        if (!options->apply())
            return 2;
    }

    QuorvelClient client;
    ChatSession session(&client, options->downloads());
    ChatWindow window(&session);
    ChatSession::Credentials credentials;
    credentials.userId = parser.value(user);
    credentials.appId = options->appId();
    credentials.accountType = options->accountType();
    window.signInForm()->setCredentials(credentials);
    addEmulatorMenu(&window);

    client.start();
    window.show();
    return app.exec();
}
