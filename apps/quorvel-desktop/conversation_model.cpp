// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "conversation_model.h"

// Keeps the conversations as a flat list in the order they were added and tells the views about
// each change. Rows are found by id with a linear search, and add() keeps the ids unique, so the
// first match is the only one. Changes to the list itself are wrapped in the begin and end calls,
// while changes within a row go through changed() with the roles concerned. An id that is not in
// the list is ignored by remove(), noteMessage() and markRead().
ConversationModel::ConversationModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

int ConversationModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_conversations.size());
}

QVariant ConversationModel::data(const QModelIndex &index, int role) const
{
    // Turns away an index outside the list before at() is reached, which requires a valid row.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const Conversation &conversation = m_conversations.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case IdRole:
        return conversation.id;
    case IsGroupRole:
        return conversation.isGroup;
    case UnreadRole:
        return conversation.unread;
    case LastMessageRole:
        return conversation.lastMessage;
    case LastTimeRole:
        return conversation.lastTime;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> ConversationModel::roleNames() const
{
    return {
        {IdRole, "conversationId"},
        {IsGroupRole, "isGroup"},
        {UnreadRole, "unread"},
        {LastMessageRole, "lastMessage"},
        {LastTimeRole, "lastTime"},
    };
}

int ConversationModel::indexOf(const QString &id) const
{
    for (int row = 0; row < m_conversations.size(); ++row) {
        if (m_conversations.at(row).id == id)
            return row;
    }
    return -1;
}

// Returns the row either way. For an id already present nothing changes, not even isGroup.
int ConversationModel::add(const QString &id, bool isGroup)
{
    const int existing = indexOf(id);
    if (existing >= 0)
        return existing;
    const int row = int(m_conversations.size());
    // The new row's number is the old size: with three conversations, row 3 is announced.
    beginInsertRows(QModelIndex(), row, row);
    m_conversations.append({id, isGroup, 0, QString(), QDateTime()});
    endInsertRows();
    return row;
}

void ConversationModel::remove(const QString &id)
{
    const int row = indexOf(id);
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_conversations.remove(row);
    endRemoveRows();
}

void ConversationModel::clear()
{
    beginResetModel();
    m_conversations.clear();
    endResetModel();
}

// The caller decides whether the message counts as unread. Text and time replace the old ones
// without comparing times, and the row keeps its place.
void ConversationModel::noteMessage(const QString &id, const QString &text, const QDateTime &time, bool unread)
{
    const int row = indexOf(id);
    if (row < 0)
        return;
    Conversation &conversation = m_conversations[row];
    conversation.lastMessage = text;
    conversation.lastTime = time;
    QVector<int> roles {LastMessageRole, LastTimeRole};
    if (unread) {
        ++conversation.unread;
        roles.append(UnreadRole);
    }
    changed(row, roles);
}

void ConversationModel::markRead(const QString &id)
{
    const int row = indexOf(id);
    // With nothing unread, no change is signalled and the views need not repaint.
    if (row < 0 || m_conversations.at(row).unread == 0)
        return;
    m_conversations[row].unread = 0;
    changed(row, {UnreadRole});
}

void ConversationModel::changed(int row, const QVector<int> &roles)
{
    const QModelIndex changedIndex = index(row);
    Q_EMIT dataChanged(changedIndex, changedIndex, roles);
}
