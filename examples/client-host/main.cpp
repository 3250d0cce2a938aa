// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A host of the client library: signs in, says hello to the peer "echo",
// which answers every message, and prints the answer.
#include <quorvel/quorvel_client.h>
#include <quorvel/quorvel_conversation_model.h>

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QuorvelClient client;
    QuorvelConversationModel conversations(&client);

    // With app as the context, the slot runs on the main thread, inside app.exec(). The capture by
    // reference holds because conversations and app are locals of main and outlive that loop.
    QObject::connect(
        &client, &QuorvelClient::messageReceived, &app, [&](const QString &peer, const QString &text) {
            const QuorvelMessageModel *messages = conversations.messages(peer);
            std::printf("%s answered \"%s\"; %d messages\n", qPrintable(peer), qPrintable(text),
                messages->rowCount());
            app.quit();
        });

    client.start();
    QuorvelRequest *signIn = client.signIn(0, QStringLiteral("alice"), 0, QStringLiteral("signature"));
    // The slot is connected after signIn() has returned, so it sees only a finished emitted from
    // then on.
    QObject::connect(signIn, &QuorvelRequest::finished, &app, [&, signIn] {
        if (!signIn->succeeded()) {
            std::fprintf(stderr, "not signed in: %s\n", qPrintable(signIn->description()));
            app.exit(1);
            // app.exit() only tells the event loop to end; without this return the slot would go
            // on and send the message.
            return;
        }
        conversations.addPeer(QStringLiteral("echo"));
        conversations.messages(QStringLiteral("echo"))->send(QStringLiteral("hello"));
    });

    // The 30000 ms run from here, so they cover both the sign-in and the wait for the answer.
    QTimer::singleShot(30000, &app, [&app] {
        std::fprintf(stderr, "no answer from echo within 30 s\n");
        app.exit(1);
    });
    // Gives 0 after quit() in the message slot, 1 after a failed sign-in or the timeout.
    return app.exec();
}
