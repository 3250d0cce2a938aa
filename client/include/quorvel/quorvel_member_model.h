// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include <quorvel/quorvel_client.h>
#include <quorvel/quorvel_client_export.h>

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QStringList>

/*!
    \class QuorvelMemberModel
    \brief The members of one group, in the service's order, refreshed after a join or a leave.

    Setting the group lists its members. The list is fetched again when the
    user creates, joins or leaves the group through the client, and on
    refresh(). A failed listing keeps what was shown and reports
    refreshFailed().

    \code
    QuorvelMemberModel members(&client);
    members.setGroupId("lobby");
    \endcode
*/
class QUORVEL_CLIENT_EXPORT QuorvelMemberModel : public QAbstractListModel
{
    Q_OBJECT
    /*! The group whose members are listed; empty for none. */
    Q_PROPERTY(QString groupId READ groupId WRITE setGroupId NOTIFY groupIdChanged)

public:
    /*! The role of a member, named in roleNames() as in parentheses. */
    enum Role {
        UserIdRole = Qt::UserRole + 1, ///< ("userId") the member's identifier; also Qt::DisplayRole
    };
    Q_ENUM(Role)

    /*! The members of groups that \a client lists. */
    explicit QuorvelMemberModel(QuorvelClient *client, QObject *parent = nullptr);

    /*! The number of members. */
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    /*! The \a role of the member at \a index. */
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    /*! The names of the roles, for QML. */
    QHash<int, QByteArray> roleNames() const override;

    /*! The members, in the service's order. */
    QStringList members() const { return m_members; }

    /*! The group whose members are listed; empty for none. */
    QString groupId() const { return m_groupId; }
    /*! Lists the members of \a groupId; an empty one empties the model. */
    void setGroupId(const QString &groupId);

public Q_SLOTS:
    /*! Fetches the members again, unless a listing of the group is on its way. */
    void refresh();

Q_SIGNALS:
    /*! The group changed. */
    void groupIdChanged();
    /*! Listing the members of \a groupId failed with \a code. */
    void refreshFailed(const QString &groupId, int code);

private:
    void setMembers(const QStringList &members);
    void onRequestFinished(QuorvelRequest *request);

    QuorvelClient *m_client;
    QString m_groupId;
    QStringList m_members;
    QPointer<QuorvelRequest> m_listing;
};
