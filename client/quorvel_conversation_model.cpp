// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include <quorvel/quorvel_conversation_model.h>

// Keeps one row per conversation and gives each row a message model of its own, a child of this
// model. Rows come from addPeer(), from a group request that succeeded, or from an incoming
// message, and add() makes sure that an identifier has one row only. Changes inside a message
// model come back through its signals to noteLastMessage(), which renews the row's last message
// and time. When the client's user changes, all conversations go.
QuorvelConversationModel::QuorvelConversationModel(QuorvelClient *client, QObject *parent)
    : QAbstractListModel(parent)
    , m_client(client)
    , m_user(client->userId())
{
    connect(client, &QuorvelClient::requestFinished, this, &QuorvelConversationModel::onRequestFinished);
    connect(client, &QuorvelClient::messageReceived, this, &QuorvelConversationModel::onMessageReceived);
    // Signing in again as the same user keeps the conversations.
    connect(client, &QuorvelClient::signedInChanged, this, [this] {
        // A forced sign-out keeps the client's user identifier, so the conversations stay; a
        // requested sign-out empties it, which differs from m_user and clears the list.
        if (m_client->userId() == m_user)
            return;
        m_user = m_client->userId();
        clear();
    });
}

int QuorvelConversationModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_conversations.size());
}

QVariant QuorvelConversationModel::data(const QModelIndex &index, int role) const
{
    // Rejects an index that is invalid, out of range or of another model, so the at() below stays
    // within the list.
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
    case MessagesRole:
        // The variant holds a plain QObject pointer, so a reader must take it out as that type.
        // The message model still belongs to this model.
        return QVariant::fromValue(static_cast<QObject *>(conversation.messages));
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> QuorvelConversationModel::roleNames() const
{
    return {
        {IdRole, "conversationId"},
        {IsGroupRole, "isGroup"},
        {UnreadRole, "unread"},
        {LastMessageRole, "lastMessage"},
        {LastTimeRole, "lastTime"},
        {MessagesRole, "messages"},
    };
}

// Compares the identifier alone, whether peer or group, and returns -1 when there is no such row.
// A row number holds only until a row before it is removed.
int QuorvelConversationModel::indexOf(const QString &id) const
{
    for (int row = 0; row < m_conversations.size(); ++row) {
        if (m_conversations.at(row).id == id)
            return row;
    }
    return -1;
}

QuorvelMessageModel *QuorvelConversationModel::messages(const QString &id) const
{
    const int row = indexOf(id);
    return row < 0 ? nullptr : m_conversations.at(row).messages;
}

// Returns the row of a peer already listed instead of a second one, and -1 for an empty
// identifier.
int QuorvelConversationModel::addPeer(const QString &peerId)
{
    return peerId.isEmpty() ? -1 : add(peerId, false);
}

void QuorvelConversationModel::markRead(const QString &id)
{
    const int row = indexOf(id);
    if (row < 0 || m_conversations.at(row).unread == 0)
        return;
    m_conversations[row].unread = 0;
    changed(row, {UnreadRole});
}

// An empty identifier means that no conversation is open. An unknown one is ignored and the
// earlier choice stays, so m_current names a listed conversation when it is set.
void QuorvelConversationModel::setCurrent(const QString &id)
{
    if (id == m_current || (!id.isEmpty() && indexOf(id) < 0))
        return;
    // Stored before markRead() and the signal, so that slots of either already see the new current
    // conversation.
    m_current = id;
    markRead(id);
    Q_EMIT currentChanged();
}

int QuorvelConversationModel::add(const QString &id, bool isGroup)
{
    const int existing = indexOf(id);
    if (existing >= 0)
        return existing;
    // The new message model is empty, so connecting before the row is appended loses nothing: its
    // first insertion comes later.
    auto *messages = new QuorvelMessageModel(
        m_client, isGroup ? QuorvelClient::Target::Group : QuorvelClient::Target::Peer, id, this);
    // The last message is the last row, whether it came, was sent, or
    // turned out to be a file.
    connect(
        messages, &QAbstractItemModel::rowsInserted, this, [this, messages] { noteLastMessage(messages); });
    connect(messages, &QAbstractItemModel::dataChanged, this,
        [this, messages](const QModelIndex &, const QModelIndex &bottom) {
            // Only a change that reaches the last row matters to the preview: of 5 messages, a
            // change of row 4 is noted and one of row 2 is not.
            if (bottom.row() == messages->rowCount() - 1)
                noteLastMessage(messages);
        });
    const int row = int(m_conversations.size());
    beginInsertRows(QModelIndex(), row, row);
    m_conversations.append({id, isGroup, 0, QString(), QDateTime(), messages});
    endInsertRows();
    return row;
}

void QuorvelConversationModel::remove(const QString &id)
{
    const int row = indexOf(id);
    if (row < 0)
        return;
    // The row leaves the list before the current conversation is cleared, so a slot of
    // currentChanged() no longer finds it here.
    beginRemoveRows(QModelIndex(), row, row);
    QuorvelMessageModel *messages = m_conversations.takeAt(row).messages;
    endRemoveRows();
    // A view may have opened another conversation as the row went.
    if (m_current == id)
        setCurrent(QString());
    // Deleted only from the event loop, as a view may still hold the pointer it got through
    // MessagesRole. A late signal of this model finds no row in noteLastMessage() and changes
    // nothing.
    messages->deleteLater();
}

void QuorvelConversationModel::clear()
{
    // Comes first, while the rows still exist, so that listeners let go of the open conversation
    // before the reset. The message models outlive the reset too, since deleteLater() waits for
    // the event loop.
    setCurrent(QString());
    beginResetModel();
    for (const Conversation &conversation : qAsConst(m_conversations))
        conversation.messages->deleteLater();
    m_conversations.clear();
    endResetModel();
}

// Follows the user's groups by their requests: a group appears once it is created or joined and
// goes once it is left. A failed request changes nothing, so a group that could not be left keeps
// its row.
void QuorvelConversationModel::onRequestFinished(QuorvelRequest *request)
{
    if (!request->succeeded())
        return;
    switch (request->kind()) {
    case QuorvelRequest::Kind::CreateGroup:
    case QuorvelRequest::Kind::JoinGroup:
        add(request->target(), true);
        break;
    case QuorvelRequest::Kind::QuitGroup:
        remove(request->target());
        break;
    default:
        break;
    }
}

void QuorvelConversationModel::onMessageReceived(const QString &peer, const QString &text)
{
    // Messages are queued on their way here, so one may arrive after the session ended. It would
    // otherwise open a row in a list just cleared.
    if (!m_client->isSignedIn())
        return;
    // A group's messages come with the group as their peer: one of the
    // user's groups is that group, any other identifier a peer.
    const int row = add(peer, false);
    // The open conversation counts as read, so only another one gains: with 2 unread messages it
    // now has 3.
    if (peer != m_current) {
        ++m_conversations[row].unread;
        changed(row, {UnreadRole});
    }
    // The insertion signals noteLastMessage(), which sets the last message and time; they need no
    // update here.
    m_conversations.at(row).messages->appendReceived(peer, text);
}

// Looks the row up by identifier on each call, because rows move up when an earlier conversation
// is removed.
void QuorvelConversationModel::noteLastMessage(QuorvelMessageModel *messages)
{
    const int row = indexOf(messages->conversationId());
    if (row < 0 || messages->rowCount() == 0)
        return;
    const QuorvelMessageModel::Message last = messages->at(messages->rowCount() - 1);
    Conversation &conversation = m_conversations[row];
    // A file "notes.txt" reads "File notes.txt". A file without a name, as setFileFailed() can
    // leave it, falls back to the message's text.
    conversation.lastMessage
        = last.isFile && !last.fileName.isEmpty() ? tr("File %1").arg(last.fileName) : last.text;
    conversation.lastTime = last.time;
    changed(row, {LastMessageRole, LastTimeRole});
}

// Call it after the fields are stored, since views read them back during the emission.
void QuorvelConversationModel::changed(int row, const QVector<int> &roles)
{
    const QModelIndex changedIndex = index(row);
    Q_EMIT dataChanged(changedIndex, changedIndex, roles);
}
