// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "message_model.h"

// Keeps messages in a vector whose positions are the model's rows. append() returns the row of a
// new message, and the setters later take that row to record how a send or a download went.
// Messages are only added at the end and never removed, so a row stays with its message as long as
// the model lives. Every setter ignores a row out of range, and otherwise reports just the roles
// it wrote through changed().
MessageModel::MessageModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

int MessageModel::rowCount(const QModelIndex &parent) const
{
    // A list has no children: only the invalid root index has rows.
    return parent.isValid() ? 0 : int(m_messages.size());
}

QVariant MessageModel::data(const QModelIndex &index, int role) const
{
    // Turns away an invalid index, one with a parent and one past the last row, so that at() below
    // is never out of range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const Message &message = m_messages.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TextRole:
        return message.text;
    case SenderRole:
        return message.sender;
    case TimeRole:
        return message.time;
    case OutgoingRole:
        return message.outgoing;
    case StateRole:
        return message.state;
    case ErrorCodeRole:
        return message.errorCode;
    case IsFileRole:
        return message.isFile;
    case FileNameRole:
        return message.fileName;
    case FileSizeRole:
        return message.fileSize;
    case FilePathRole:
        return message.filePath;
    case FileErrorRole:
        return message.fileError;
    default:
        return QVariant();
    }
}

// Replaces the base class's names instead of adding to them, so Qt::DisplayRole has no name here;
// the same text is found under "text".
QHash<int, QByteArray> MessageModel::roleNames() const
{
    return {
        {SenderRole, "sender"},
        {TextRole, "text"},
        {TimeRole, "time"},
        {OutgoingRole, "outgoing"},
        {StateRole, "state"},
        {ErrorCodeRole, "errorCode"},
        {IsFileRole, "isFile"},
        {FileNameRole, "fileName"},
        {FileSizeRole, "fileSize"},
        {FilePathRole, "filePath"},
        {FileErrorRole, "fileError"},
    };
}

int MessageModel::append(const Message &message)
{
    const int row = int(m_messages.size());
    // Views must hear of the insertion before the vector grows. The new row is the old size: 0 in
    // an empty model, 3 after three messages.
    beginInsertRows(QModelIndex(), row, row);
    m_messages.append(message);
    endInsertRows();
    return row;
}

void MessageModel::setOutcome(int row, bool succeeded, int32_t errorCode)
{
    if (row < 0 || row >= m_messages.size())
        return;
    Message &message = m_messages[row];
    message.state = succeeded ? Sent : Failed;
    message.errorCode = errorCode;
    changed(row, {StateRole, ErrorCodeRole});
}

// Clears the old error code along with the state, so a retry does not carry the code of the
// failure before it.
void MessageModel::setSending(int row)
{
    if (row < 0 || row >= m_messages.size())
        return;
    Message &message = m_messages[row];
    message.state = Sending;
    message.errorCode = 0;
    changed(row, {StateRole, ErrorCodeRole});
}

// Leaves the state, the text and the sender as they are; an unsaved file is told by its fileError,
// not by the Failed state.
void MessageModel::setReceivedFile(
    int row, const QString &fileName, qint64 size, const QString &savedPath, const QString &saveError)
{
    if (row < 0 || row >= m_messages.size())
        return;
    Message &message = m_messages[row];
    message.isFile = true;
    message.fileName = fileName;
    message.fileSize = size;
    message.filePath = savedPath;
    message.fileError = saveError;
    changed(row, {IsFileRole, FileNameRole, FileSizeRole, FilePathRole, FileErrorRole});
}

// Marks the message as a file but sets no name, so the name stays empty if none was known. Failed
// is also the state of a failed send; the outgoing flag tells the two apart.
void MessageModel::setFileFailed(int row, int32_t errorCode)
{
    if (row < 0 || row >= m_messages.size())
        return;
    Message &message = m_messages[row];
    message.isFile = true;
    message.state = Failed;
    message.errorCode = errorCode;
    changed(row, {IsFileRole, StateRole, ErrorCodeRole});
}

void MessageModel::changed(int row, const QVector<int> &roles)
{
    const QModelIndex changedIndex = index(row);
    // Views may refresh only the roles listed, so a setter that writes another field must add its
    // role to the list.
    Q_EMIT dataChanged(changedIndex, changedIndex, roles);
}
