// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include <quorvel/quorvel_member_model.h>

// Lists the members of one group, as the client's last successful query returned them. Setting a
// group empties the list and calls refresh(), which also runs after the group is created, joined
// or left. The answer arrives later and is used only if its group is still the one shown.
QuorvelMemberModel::QuorvelMemberModel(QuorvelClient *client, QObject *parent)
    : QAbstractListModel(parent)
    , m_client(client)
{
    connect(client, &QuorvelClient::requestFinished, this, &QuorvelMemberModel::onRequestFinished);
}

int QuorvelMemberModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_members.size());
}

QVariant QuorvelMemberModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    if (role == Qt::DisplayRole || role == UserIdRole)
        return m_members.at(index.row());
    return QVariant();
}

QHash<int, QByteArray> QuorvelMemberModel::roleNames() const
{
    return {{UserIdRole, "userId"}};
}

void QuorvelMemberModel::setGroupId(const QString &groupId)
{
    if (groupId == m_groupId)
        return;
    m_groupId = groupId;
    // Forgets a query still running for the old group, which would otherwise keep refresh() from
    // asking for the new one.
    m_listing.clear();
    setMembers({});
    Q_EMIT groupIdChanged();
    refresh();
}

void QuorvelMemberModel::refresh()
{
    // While the remembered query is pending, further calls start nothing.
    if (m_groupId.isEmpty() || (m_listing && !m_listing->isFinished()))
        return;
    m_listing = m_client->queryMembers(m_groupId);
    QuorvelRequest *listing = m_listing;
    // Outcomes reach the client through the event loop, so connecting after the call misses none.
    // A failed query leaves the members as they were.
    connect(listing, &QuorvelRequest::finished, this, [this, listing] {
        // A listing of a group that is no longer shown changes nothing.
        if (listing->target() != m_groupId)
            return;
        if (listing->succeeded())
            setMembers(listing->members());
        else
            Q_EMIT refreshFailed(listing->target(), listing->code());
    });
}

void QuorvelMemberModel::setMembers(const QStringList &members)
{
    // An equal list in the same order causes no reset, so views keep their selection and position.
    if (members == m_members)
        return;
    beginResetModel();
    m_members = members;
    endResetModel();
}

void QuorvelMemberModel::onRequestFinished(QuorvelRequest *request)
{
    if (!request->succeeded() || request->target() != m_groupId)
        return;
    switch (request->kind()) {
    case QuorvelRequest::Kind::CreateGroup:
    case QuorvelRequest::Kind::JoinGroup:
    case QuorvelRequest::Kind::QuitGroup:
        refresh();
        break;
    // Member lists end here too; refreshing on them would repeat the query without end.
    default:
        break;
    }
}
