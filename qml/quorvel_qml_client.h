// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// QuorvelClient as QML sees it: each request an invokable method without
// the Target enum, which JavaScript would have to spell out on every call,
// the conversations and one group's members as models, and received files
// saved, since QML cannot write them itself. It starts the SDK once it is
// active.
#pragma once

#include <quorvel/quorvel_client.h>
#include <quorvel/quorvel_conversation_model.h>
#include <quorvel/quorvel_member_model.h>

#include <QQmlParserStatus>
#include <QString>
#include <QUrl>

class QuorvelReceivedFiles;

class QuorvelQmlClient : public QuorvelClient, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    // False keeps the SDK shut down, so that a host can set hooks first.
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
    // Signed out by the service, until the next sign-in or sign-out; the
    // reason as forcedOffline() gave it.
    Q_PROPERTY(bool offline READ isOffline NOTIFY offlineChanged)
    Q_PROPERTY(QString offlineReason READ offlineReason NOTIFY offlineChanged)
    Q_PROPERTY(QuorvelConversationModel *conversations READ conversations CONSTANT)
    // The members of its groupId.
    Q_PROPERTY(QuorvelMemberModel *members READ members CONSTANT)
    // Where received files are saved; none is saved while it is empty.
    Q_PROPERTY(
        QString downloadFolder READ downloadFolder WRITE setDownloadFolder NOTIFY downloadFolderChanged)

public:
    explicit QuorvelQmlClient(QObject *parent = nullptr);

    bool isActive() const { return m_active; }
    void setActive(bool active);
    bool isOffline() const { return m_offline; }
    QString offlineReason() const { return m_offlineReason; }
    QuorvelConversationModel *conversations() const { return m_conversations; }
    QuorvelMemberModel *members() const { return m_members; }
    QString downloadFolder() const;
    void setDownloadFolder(const QString &folder);

    Q_INVOKABLE QuorvelRequest *signIn(
        const QString &userId, const QString &signature, int appId = 0, int accountType = 0);
    Q_INVOKABLE QuorvelRequest *signOut();
    Q_INVOKABLE QuorvelRequest *sendText(const QString &peer, const QString &text);
    Q_INVOKABLE QuorvelRequest *sendGroupText(const QString &groupId, const QString &text);
    Q_INVOKABLE QuorvelRequest *sendCustom(const QString &peer, const QString &data);
    Q_INVOKABLE QuorvelRequest *sendGroupCustom(const QString &groupId, const QString &data);
    // A local path or a file: URL, as a file dialog gives it.
    Q_INVOKABLE QuorvelRequest *sendFile(const QString &peer, const QUrl &file);
    Q_INVOKABLE QuorvelRequest *sendGroupFile(const QString &groupId, const QUrl &file);
    Q_INVOKABLE QuorvelRequest *createGroup(const QString &groupId);
    Q_INVOKABLE QuorvelRequest *joinGroup(const QString &groupId);
    Q_INVOKABLE QuorvelRequest *quitGroup(const QString &groupId);
    Q_INVOKABLE QuorvelRequest *queryMembers(const QString &groupId);

    Q_INVOKABLE QString describeCode(int code) const { return QuorvelRequest::describeCode(code); }
    // The path of a file: URL, as the message models take it; any other text unchanged.
    Q_INVOKABLE QString localPath(const QUrl &file) const;

    void classBegin() override { }
    void componentComplete() override;

Q_SIGNALS:
    void activeChanged();
    void offlineChanged();
    void downloadFolderChanged();
    // Something to tell the user that belongs to no message, such as a
    // file that came without one.
    void notice(const QString &text);

private:
    // The request, kept by C++: the client deletes it once it finished.
    QuorvelRequest *handOut(QuorvelRequest *request);
    void setOffline(bool offline, const QString &reason);

    QuorvelConversationModel *m_conversations;
    QuorvelMemberModel *m_members;
    QuorvelReceivedFiles *m_received;
    bool m_active = true;
    bool m_complete = false;
    bool m_offline = false;
    QString m_offlineReason;
};
