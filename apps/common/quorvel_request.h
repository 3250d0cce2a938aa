// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// One request made through QuorvelClient, as QNetworkReply is one request of
// QNetworkAccessManager: connect to finished(), then read the outcome.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>

// The result object's "RequstType" of each request, and of a received
// file's download, which no request of the host's starts.
namespace RequestKind {
inline const QString Login = QStringLiteral("Login");
inline const QString Logout = QStringLiteral("Logout");
inline const QString PeerText = QStringLiteral("C2C"); // custom data too
inline const QString GroupText = QStringLiteral("C2G");
inline const QString PeerFile = QStringLiteral("C2CFile");
inline const QString GroupFile = QStringLiteral("C2GFile");
inline const QString CreateGroup = QStringLiteral("CreateGroup");
inline const QString JoinGroup = QStringLiteral("JoinGroup");
inline const QString QuitGroup = QStringLiteral("QuitGroup");
inline const QString MemberList = QStringLiteral("MemberList");
inline const QString Download = QStringLiteral("ReceiveFile");
} // namespace RequestKind

class QuorvelRequest : public QObject
{
    Q_OBJECT

public:
    // One of RequestKind.
    QString kind() const { return m_kind; }
    // What the request is about: the user, peer or group.
    QString target() const { return m_target; }

    bool succeeded() const { return m_succeeded; }
    // The SDK's code; 0 on success, and a failure may carry 0 too.
    int32_t errorCode() const { return m_errorCode; }
    // The members of a successful "MemberList", in the SDK's order.
    QStringList members() const { return m_members; }

Q_SIGNALS:
    // Emitted once; the client deletes the request after it.
    void finished();

private:
    friend class QuorvelClient;
    QuorvelRequest(QString kind, QString target, QObject *parent);

    void finish(bool succeeded, int32_t errorCode, QStringList members);

    QString m_kind;
    QString m_target;
    bool m_succeeded = false;
    int32_t m_errorCode = 0;
    QStringList m_members;
};
