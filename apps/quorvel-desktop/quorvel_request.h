// One request made through QuorvelClient, as QNetworkReply is one request of
// QNetworkAccessManager: connect to finished(), then read the outcome.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>

class QuorvelRequest : public QObject
{
    Q_OBJECT

public:
    // The result object's "RequstType": "Login", "C2C", "CreateGroup", ...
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
