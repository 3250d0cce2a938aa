// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The facade as the demos use it. Every request returns a QuorvelRequest
// that finishes with its outcome, and everything the SDK delivers arrives as
// this object's signals on this object's thread, whichever thread the SDK
// calls back on.
#pragma once

#include "quorvel_request.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class Quorvel;
class QJsonObject;

class QuorvelClient : public QObject
{
    Q_OBJECT

public:
    enum class Target { Peer, Group };

    explicit QuorvelClient(QObject *parent = nullptr);
    // Shuts the SDK down if start() initialised it.
    ~QuorvelClient() override;

    // Runs on the SDK's thread as a message arrives, before the message is
    // handed to this object's thread: what the hook does there comes first.
    // Set it before start().
    void setBeforeMessage(std::function<void()> hook);

    // Initialises the SDK. Connect to the signals first: the facade keeps
    // no backlog.
    void start();
    // Shuts the SDK down: what is pending fails, and those outcomes still
    // reach their requests on this thread.
    void stop();

    // Each request is owned by the client and deleted after it finishes.
    QuorvelRequest *signIn(
        int32_t appId, const QString &userId, int32_t accountType, const QString &signature);
    QuorvelRequest *signOut();
    QuorvelRequest *sendText(Target target, const QString &id, const QString &text);
    QuorvelRequest *sendCustom(Target target, const QString &id, const QString &data);
    QuorvelRequest *sendFile(Target target, const QString &id, const QString &path);
    QuorvelRequest *createGroup(const QString &groupId);
    QuorvelRequest *joinGroup(const QString &groupId);
    QuorvelRequest *quitGroup(const QString &groupId);
    QuorvelRequest *queryMembers(const QString &groupId);

    // "code 70003: not logged in" with the emulator's description of its
    // own codes, "code 6014" for any other.
    static QString describeCode(int code);

Q_SIGNALS:
    // From a peer, or from a group with the group as the peer. A received
    // file is announced this way too, with the peer as the text; its bytes
    // follow as fileReceived() or fileDownloadFailed().
    void messageReceived(const QString &peer, const QString &text);
    void fileReceived(const QString &fileName, const QByteArray &bytes);
    // Codes as int, a type that Qt's meta-types know (int32_t is only a name).
    void fileDownloadFailed(int code);
    // A file larger than a QByteArray can hold; its bytes are not kept.
    void fileTooLarge(const QString &fileName, quint32 size);
    // The reason as the user reads it ("signed in elsewhere"), empty when
    // the emulator gives none.
    void forcedOffline(const QString &reason);

private:
    QuorvelRequest *track(const QString &kind, const QString &target);
    void onResult(const QJsonObject &result);

    Quorvel *m_facade;
    bool m_started = false;
    std::function<void()> m_beforeMessage;
    // Requests waiting for their outcome, oldest first, by kind.
    QHash<QString, QQueue<QPointer<QuorvelRequest>>> m_pending;
};
