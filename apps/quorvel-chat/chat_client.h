// The chat itself: runs the commands through the facade one after another,
// and prints every outcome, message, file and notice as one line. Before it
// logs out at the end, it waits for every file announced to it.
#pragma once

#include "chat_commands.h"
#include "download_folder.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>

class CapturedOutput;
class Console;
class EmulatorQuiet;
class Quorvel;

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
    ChatClient(Console *console, CapturedOutput *captured, const Settings &settings, QObject *parent = nullptr);
    ~ChatClient() override;

    // Initialises the SDK and starts taking commands.
    void start();

    // "C2C ok", "C2C failed (code 70003: not logged in)", "MemberList ok: a, b".
    static QString describeResult(const QJsonObject &result);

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
    // Starts the command; returns the request kind whose outcome it waits
    // for, or nothing.
    QString execute(const Command &command);
    void awaitOutcome(const QString &kind);
    void outcomeArrived();
    void beginExit();
    void logOutAndFinish();
    void finishExit();
    QString seconds() const;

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
    QTimer m_settleTimeout;
    std::unique_ptr<EmulatorQuiet> m_quiet;
    Stage m_stage = Stage::Running;
    bool m_inputEnded = false;
    bool m_loggedIn = false;
};
