// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The chat itself: runs the commands through the facade one after another,
// and prints every outcome, message, file and notice as one line. Before it
// logs out at the end, it waits for every file announced to it and for the
// messages that the service still holds for its session.
#pragma once

#include "chat_commands.h"
#include <quorvel/quorvel_download_folder.h>

#include <quorvel/quorvel_client.h>

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>

class CapturedOutput;
class Console;
class EmulatorQuiet;

class ChatClient : public QObject
{
    Q_OBJECT

public:
    struct Settings {
        int32_t appId = 0;
        int32_t accountType = 0;
        QString downloads;
        // How long a command waits for its outcome, and the end for the
        // last downloads.
        std::chrono::milliseconds timeout {10000};
    };

    // Lines that the library prints to the captured standard output before
    // a message (its trace) are shown before the message.
    ChatClient(
        Console *console, CapturedOutput *captured, const Settings &settings, QObject *parent = nullptr);
    ~ChatClient() override;

    // Initialises the SDK and starts taking commands.
    void start();

    // "C2C ok", "C2C failed (code 70003: not logged in)", "MemberList ok: a, b".
    static QString describeOutcome(const QuorvelRequest &request);

private:
    enum class Stage {
        Running,
        Settling, // waiting for the downloads announced so far
        LoggingOut,
        Finished,
    };

    void enqueue(const QString &line);
    void endInput();
    // Runs queued commands until one waits for its outcome.
    void runQueued();
    // Starts the command; the next one waits for its request, or for the
    // notice of a kick.
    void execute(const Command &command);
    void awaitOutcome(QuorvelRequest *request);
    void awaitForcedOffline();
    void outcomeArrived();
    void beginExit();
    void logOutAndFinish();
    void finishExit();
    QString seconds() const;

    void showOutcome(QuorvelRequest *request);
    void showForcedOffline(const QString &reason);
    void saveFile(const QString &fileName, const QByteArray &bytes);

    Console *m_console;
    QuorvelClient m_client;
    Settings m_settings;
    QuorvelDownloadFolder m_downloads;
    QStringList m_queue;
    // What the next command waits for: its name, and the request or the
    // notice of a kick.
    QString m_awaited;
    QPointer<QuorvelRequest> m_awaitedRequest;
    bool m_awaitingForcedOffline = false;
    QTimer m_outcomeTimeout;
    QTimer m_settleTimeout;
    std::unique_ptr<EmulatorQuiet> m_quiet;
    Stage m_stage = Stage::Running;
    bool m_inputEnded = false;
    bool m_loggedIn = false;
};
