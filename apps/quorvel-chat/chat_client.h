// The chat itself: runs the commands through the facade one after another,
// and prints every outcome, message, file and notice as one line.
#pragma once

#include "chat_commands.h"
#include "download_folder.h"

#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <cstdint>

class Console;
class Quorvel;

class ChatClient : public QObject
{
    Q_OBJECT

public:
    struct Settings {
        int32_t appId = 0;
        int32_t accountType = 0;
        QString downloads;
    };

    ChatClient(Console *console, const Settings &settings, QObject *parent = nullptr);

    // Initialises the SDK and starts taking commands.
    void start();

private:
    void enqueue(const QString &line);
    void endInput();
    // Runs queued commands until one waits for its outcome.
    void runQueued();
    // Starts the command; returns the request kind whose outcome it waits
    // for, or nothing.
    QString execute(const Command &command);
    void awaitOutcome(const QString &kind);
    void outcomeArrived();
    void beginExit();
    void finishExit();

    void showResult(const QJsonObject &result);
    void showMessage(const QString &peer, const QString &info);
    void showKickOffline();
    void saveFile(const QString &fileName, const QByteArray &bytes);

    Console *m_console;
    Quorvel *m_facade;
    Settings m_settings;
    DownloadFolder m_downloads;
    QStringList m_queue;
    QString m_awaitedKind; // the request kind whose outcome the next command waits for
    QTimer m_outcomeTimeout;
    bool m_inputEnded = false;
    bool m_exiting = false;
    bool m_loggedIn = false;
};
