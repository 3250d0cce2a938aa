// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// QuorvelClient as QML sees it: the session as properties, and each request
// an invokable method without the Target enum, which JavaScript would have
// to spell out on every call. It starts the SDK once it is active.
#pragma once

#include <quorvel/quorvel_client.h>

#include <QQmlParserStatus>
#include <QString>
#include <QUrl>

class QuorvelQmlClient : public QuorvelClient, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    // False keeps the SDK shut down, so that a host can set hooks first.
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(bool signedIn READ isSignedIn NOTIFY sessionChanged)
    Q_PROPERTY(QString userId READ userId NOTIFY sessionChanged)
    // Signed out by the service; the reason as forcedOffline() gave it.
    Q_PROPERTY(bool offline READ isOffline NOTIFY sessionChanged)
    Q_PROPERTY(QString offlineReason READ offlineReason NOTIFY sessionChanged)

public:
    explicit QuorvelQmlClient(QObject *parent = nullptr);

    bool isActive() const { return m_active; }
    void setActive(bool active);
    bool isSignedIn() const { return m_signedIn; }
    QString userId() const { return m_userId; }
    bool isOffline() const { return m_offline; }
    QString offlineReason() const { return m_offlineReason; }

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

    void classBegin() override { }
    void componentComplete() override;

Q_SIGNALS:
    void activeChanged();
    void sessionChanged();

private:
    // The request, kept by C++: the client deletes it once it finished.
    QuorvelRequest *handOut(QuorvelRequest *request);
    void onRequestFinished(QuorvelRequest *request);
    void onForcedOffline(const QString &reason);

    bool m_active = true;
    bool m_complete = false;
    bool m_signedIn = false;
    bool m_offline = false;
    QString m_userId;
    QString m_offlineReason;
};
