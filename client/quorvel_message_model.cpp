// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include <quorvel/quorvel_message_model.h>

#include <QFileInfo>
#include <QPersistentModelIndex>

// Holds the messages of one conversation, sent and received, in the order they were added. A sent
// message gets its row first, in the state Sending, and then its request, whose outcome track()
// writes back as Sent or Failed; retry() sends a failed row again through the same path. A
// received message starts as text, and setReceivedFile() or setFileFailed() may later turn its row
// into a file.
QuorvelMessageModel::QuorvelMessageModel(
    QuorvelClient *client, QuorvelClient::Target target, const QString &conversationId, QObject *parent)
    : QAbstractListModel(parent)
    , m_client(client)
    , m_target(target)
    , m_conversationId(conversationId)
{ }

int QuorvelMessageModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_messages.size());
}

QVariant QuorvelMessageModel::data(const QModelIndex &index, int role) const
{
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

QHash<int, QByteArray> QuorvelMessageModel::roleNames() const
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

// Returns the new row, or -1 for an empty text, which adds no row and makes no request.
int QuorvelMessageModel::send(const QString &text)
{
    if (text.isEmpty())
        return -1;
    Message message;
    message.text = text;
    return appendSent(message);
}

int QuorvelMessageModel::sendFile(const QString &path)
{
    // The file is not checked here: a missing one still gets a row, with size 0, and the request's
    // outcome decides its state.
    const QFileInfo info(path);
    Message message;
    message.isFile = true;
    message.fileName = info.fileName();
    message.fileSize = info.size();
    // Absolute, so that a later retry() finds the same file even if the working directory has
    // changed.
    message.filePath = info.absoluteFilePath();
    return appendSent(message);
}

bool QuorvelMessageModel::retry(int row)
{
    if (row < 0 || row >= m_messages.size())
        return false;
    Message &message = m_messages[row];
    // A received file whose download failed is in the state Failed as well, but it is not outgoing
    // and cannot be sent again.
    if (!message.outgoing || message.state != Failed)
        return false;
    // The row keeps its place and time. Being Sending again, it refuses a second retry() until the
    // new outcome arrives.
    message.state = Sending;
    message.errorCode = 0;
    changed(row, {StateRole, ErrorCodeRole});
    track(request(message), row);
    return true;
}

int QuorvelMessageModel::appendReceived(const QString &sender, const QString &text)
{
    Message message;
    message.sender = sender;
    message.text = text;
    // The time of arrival here by the local clock, not the time of sending.
    message.time = QDateTime::currentDateTime();
    // The returned row is what setReceivedFile() and setFileFailed() take, should the message turn
    // out to be a file.
    const int row = int(m_messages.size());
    beginInsertRows(QModelIndex(), row, row);
    m_messages.append(message);
    endInsertRows();
    return row;
}

int QuorvelMessageModel::appendSent(Message message)
{
    // The sender is the user at this moment; a later change of user does not alter the row.
    message.sender = m_client->userId();
    message.time = QDateTime::currentDateTime();
    message.outgoing = true;
    message.state = Sending;
    const int row = int(m_messages.size());
    beginInsertRows(QModelIndex(), row, row);
    m_messages.append(message);
    endInsertRows();
    // Must follow the insertion, because track() needs an index of an existing row.
    track(request(message), row);
    return row;
}

// Serves first sends and retries alike, so a message must carry all that sending needs: filePath
// for a file, text otherwise.
QuorvelRequest *QuorvelMessageModel::request(const Message &message)
{
    return message.isFile ? m_client->sendFile(m_target, m_conversationId, message.filePath)
                          : m_client->sendText(m_target, m_conversationId, message.text);
}

void QuorvelMessageModel::track(QuorvelRequest *request, int row)
{
    // The row's index follows it should rows before it go.
    const QPersistentModelIndex at(index(row));
    // With this model as context, the connection ends with it, and an outcome that comes later
    // touches nothing. The request is still alive in the slot, as the client deletes it only
    // afterwards.
    connect(request, &QuorvelRequest::finished, this, [this, at, request] {
        if (!at.isValid())
            return;
        Message &message = m_messages[at.row()];
        message.state = request->succeeded() ? Sent : Failed;
        // A failure may carry code 0, so the state tells whether the message was sent, not the
        // code.
        message.errorCode = request->code();
        changed(at.row(), {StateRole, ErrorCodeRole});
    });
}

// Turns a received text into a file and keeps its text. An error in saving goes to fileError
// alone; state and errorCode stay as they were. If the row is the last, the signal also changes
// the conversation's preview from the text to the file's name.
void QuorvelMessageModel::setReceivedFile(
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

// Marks a file that did not arrive. Name, size and path are left alone, so a row that was plain
// text so far has no file name.
void QuorvelMessageModel::setFileFailed(int row, int32_t errorCode)
{
    if (row < 0 || row >= m_messages.size())
        return;
    Message &message = m_messages[row];
    message.isFile = true;
    message.state = Failed;
    message.errorCode = errorCode;
    changed(row, {IsFileRole, StateRole, ErrorCodeRole});
}

// Besides the views, the conversation model listens to this signal to keep its last message
// current, so each change to a stored message must be announced here.
void QuorvelMessageModel::changed(int row, const QVector<int> &roles)
{
    const QModelIndex changedIndex = index(row);
    Q_EMIT dataChanged(changedIndex, changedIndex, roles);
}
