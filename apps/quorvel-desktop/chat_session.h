// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// What a signed-in user works with, without any widget: the conversations
// and their messages as models, the open group's members, and the actions
// that change them. ChatWindow shows it; a QML front end could show it too.
#pragma once

#include <quorvel/quorvel_client.h>
#include <quorvel/quorvel_conversation_model.h>
#include <quorvel/quorvel_member_model.h>
#include <quorvel/quorvel_message_model.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>

class QuorvelReceivedFiles;

class ChatSession : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ isSignedIn NOTIFY signedInChanged)
    Q_PROPERTY(bool forcedOffline READ isForcedOffline NOTIFY signedInChanged)
    Q_PROPERTY(QString userId READ userId NOTIFY signedInChanged)
    Q_PROPERTY(QString currentConversation READ currentConversation WRITE openConversation NOTIFY
            currentConversationChanged)

public:
    struct Credentials {
        QString userId;
        QString signature;
        int32_t appId = 0;
        int32_t accountType = 0;
    };

    // Received files are saved into downloadFolder.
    ChatSession(QuorvelClient *client, const QString &downloadFolder, QObject *parent = nullptr);

    bool isSignedIn() const { return m_signedIn; }
    bool isSigningIn() const { return m_signingIn; }
    // Signed out by the service, for example by a sign-in elsewhere; the
    // conversations stay until signInAgain() or signOut().
    bool isForcedOffline() const { return m_forcedOffline; }
    // Why, as the user reads it; empty when the emulator gave no reason.
    QString offlineReason() const { return m_offlineReason; }
    QString userId() const { return m_userId; }
    Credentials credentials() const { return m_credentials; }
    QString downloadFolder() const;

    QuorvelConversationModel *conversations() const { return m_conversations; }
    // The messages of a conversation, or null when there is no such one.
    Q_INVOKABLE QuorvelMessageModel *messages(const QString &conversationId) const;
    // The members of the open conversation when it is a group.
    QuorvelMemberModel *members() const { return m_members; }

    QString currentConversation() const { return m_conversations->current(); }
    Q_INVOKABLE bool isGroup(const QString &conversationId) const;

public Q_SLOTS:
    void signIn(const ChatSession::Credentials &credentials);
    void signInAgain();
    void signOut();

    // Opens a conversation that exists; an empty id opens none.
    void openConversation(const QString &id);
    // Opens the group if it is one of ours, else the peer's conversation,
    // which it starts when there is none.
    void openPeer(const QString &peerId);
    void createGroup(const QString &groupId);
    void joinGroup(const QString &groupId);
    void leaveGroup(const QString &groupId);
    void refreshMembers();
    // Sends a failed message of the conversation again, in its place.
    void retry(const QString &conversationId, int row);

    // To the open conversation.
    void sendText(const QString &text);
    void sendFiles(const QStringList &paths);

Q_SIGNALS:
    void signedInChanged();
    void signInFailed(int code);
    void currentConversationChanged();
    // Created or joined by this window, and open now.
    void groupJoined(const QString &groupId);
    // Something to tell the user that belongs to no message: a group request
    // that failed, a file that came without its message.
    void notice(const QString &text);

private:
    void onGroupRequestFinished(QuorvelRequest *request);
    void onCurrentChanged();

    void onForcedOffline(const QString &reason);

    QuorvelClient *m_client;
    // Made before the session follows the client, so that they have taken
    // in each outcome and message when the session sees it.
    QuorvelConversationModel *m_conversations;
    QuorvelMemberModel *m_members;
    // After the conversation model, which adds each message first.
    QuorvelReceivedFiles *m_received;
    Credentials m_credentials;
    QString m_userId;
    QString m_offlineReason;
    bool m_signedIn = false;
    bool m_signingIn = false;
    bool m_forcedOffline = false;
};
