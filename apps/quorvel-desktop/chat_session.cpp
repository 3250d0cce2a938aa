// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "chat_session.h"

#include "conversation_model.h"
#include "offline_reason.h"

#include <QDateTime>
#include <QFileInfo>
#include <QStringListModel>

ChatSession::ChatSession(QuorvelClient *client, const QString &downloadFolder, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_downloads(downloadFolder)
    , m_conversations(new ConversationModel(this))
    , m_members(new QStringListModel(this))
{
    // The demo runs on the emulator, which knows why a session ended.
    client->setOfflineReason(&emulatorOfflineReason);
    connect(client, &QuorvelClient::messageReceived, this, &ChatSession::onMessageReceived);
    connect(client, &QuorvelClient::fileReceived, this, &ChatSession::onFileReceived);
    connect(client, &QuorvelClient::fileDownloadFailed, this, &ChatSession::onFileDownloadFailed);
    connect(client, &QuorvelClient::fileTooLarge, this, &ChatSession::onFileTooLarge);
    connect(client, &QuorvelClient::forcedOffline, this, &ChatSession::onForcedOffline);
}

MessageModel *ChatSession::messages(const QString &conversationId) const
{
    return m_messages.value(conversationId);
}

bool ChatSession::isGroup(const QString &conversationId) const
{
    const int row = m_conversations->indexOf(conversationId);
    return row >= 0 && m_conversations->at(row).isGroup;
}

void ChatSession::signIn(const Credentials &credentials)
{
    m_credentials = credentials;
    m_signingIn = true;
    QuorvelRequest *request = m_client->signIn(
        credentials.appId, credentials.userId, credentials.accountType, credentials.signature);
    connect(request, &QuorvelRequest::finished, this, [this, request] {
        m_signingIn = false;
        if (!request->succeeded()) {
            Q_EMIT signInFailed(request->code());
            return;
        }
        // Signing in again as the same user keeps the conversations.
        if (request->target() != m_userId)
            clearConversations();
        m_userId = request->target();
        m_signedIn = true;
        m_forcedOffline = false;
        Q_EMIT signedInChanged();
    });
}

void ChatSession::signInAgain()
{
    signIn(m_credentials);
}

void ChatSession::signOut()
{
    QuorvelRequest *request = m_client->signOut();
    // Whatever the outcome, this session is over for the user.
    connect(request, &QuorvelRequest::finished, this, [this] {
        clearConversations();
        m_userId.clear();
        m_signedIn = false;
        m_forcedOffline = false;
        Q_EMIT signedInChanged();
    });
}

void ChatSession::openConversation(const QString &id)
{
    if (id == m_current || (!id.isEmpty() && !m_messages.contains(id)))
        return;
    m_current = id;
    m_conversations->markRead(id);
    m_members->setStringList({});
    Q_EMIT currentConversationChanged();
    if (isGroup(id))
        refreshMembers();
}

void ChatSession::openPeer(const QString &peerId)
{
    if (peerId.isEmpty())
        return;
    if (!m_messages.contains(peerId))
        addConversation(peerId, false);
    openConversation(peerId);
}

void ChatSession::createGroup(const QString &groupId)
{
    QuorvelRequest *request = m_client->createGroup(groupId);
    connect(request, &QuorvelRequest::finished, this, [this, request] {
        if (request->succeeded())
            onGroupJoined(request);
        else
            Q_EMIT notice(tr("Could not create the group %1 (%2)")
                              .arg(request->target(), QuorvelRequest::describeCode(request->code())));
    });
}

void ChatSession::joinGroup(const QString &groupId)
{
    QuorvelRequest *request = m_client->joinGroup(groupId);
    connect(request, &QuorvelRequest::finished, this, [this, request] {
        if (request->succeeded())
            onGroupJoined(request);
        else
            Q_EMIT notice(tr("Could not join the group %1 (%2)")
                              .arg(request->target(), QuorvelRequest::describeCode(request->code())));
    });
}

void ChatSession::onGroupJoined(QuorvelRequest *request)
{
    addConversation(request->target(), true);
    if (m_current == request->target())
        refreshMembers();
    else
        openConversation(request->target());
    Q_EMIT groupJoined(request->target());
}

void ChatSession::leaveGroup(const QString &groupId)
{
    QuorvelRequest *request = m_client->quitGroup(groupId);
    connect(request, &QuorvelRequest::finished, this, [this, request] {
        if (request->succeeded())
            removeConversation(request->target());
        else
            Q_EMIT notice(tr("Could not leave the group %1 (%2)")
                              .arg(request->target(), QuorvelRequest::describeCode(request->code())));
    });
}

void ChatSession::refreshMembers()
{
    if (!m_signedIn || !isGroup(m_current))
        return;
    QuorvelRequest *request = m_client->queryMembers(m_current);
    connect(request, &QuorvelRequest::finished, this, [this, request] {
        if (!request->succeeded())
            Q_EMIT notice(tr("Could not list the members of %1 (%2)")
                              .arg(request->target(), QuorvelRequest::describeCode(request->code())));
        else if (request->target() == m_current)
            m_members->setStringList(request->members());
    });
}

void ChatSession::retry(const QString &conversationId, int row)
{
    MessageModel *model = messages(conversationId);
    if (!m_signedIn || !model || row < 0 || row >= model->rowCount())
        return;
    const MessageModel::Message message = model->at(row);
    if (!message.outgoing || message.state != MessageModel::Failed)
        return;
    model->setSending(row);
    trackSend(send(conversationId, message), model, row);
}

void ChatSession::sendText(const QString &text)
{
    if (!m_signedIn || m_current.isEmpty() || text.isEmpty())
        return;
    MessageModel::Message message;
    message.text = text;
    const int row = appendOutgoing(message);
    trackSend(send(m_current, message), messages(m_current), row);
}

QuorvelRequest *ChatSession::send(const QString &conversationId, const MessageModel::Message &message)
{
    const QuorvelClient::Target target = targetOf(conversationId);
    return message.isFile ? m_client->sendFile(target, conversationId, message.filePath)
                          : m_client->sendText(target, conversationId, message.text);
}

void ChatSession::sendFiles(const QStringList &paths)
{
    if (!m_signedIn || m_current.isEmpty())
        return;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        MessageModel::Message message;
        message.isFile = true;
        message.fileName = info.fileName();
        message.fileSize = info.size();
        message.filePath = info.absoluteFilePath();
        const int row = appendOutgoing(message);
        trackSend(send(m_current, message), messages(m_current), row);
    }
}

QuorvelClient::Target ChatSession::targetOf(const QString &conversationId) const
{
    return isGroup(conversationId) ? QuorvelClient::Target::Group : QuorvelClient::Target::Peer;
}

MessageModel *ChatSession::addConversation(const QString &id, bool isGroup)
{
    MessageModel *&model = m_messages[id];
    if (!model) {
        model = new MessageModel(this);
        m_conversations->add(id, isGroup);
    }
    return model;
}

void ChatSession::removeConversation(const QString &id)
{
    // A view may open a neighbour as the row goes; otherwise none is open.
    m_conversations->remove(id);
    if (m_current == id)
        openConversation(QString());
    delete m_messages.take(id);
}

void ChatSession::clearConversations()
{
    openConversation(QString());
    m_conversations->clear();
    qDeleteAll(m_messages);
    m_messages.clear();
    m_announcements.clear();
}

int ChatSession::appendOutgoing(MessageModel::Message message)
{
    message.sender = m_userId;
    message.time = QDateTime::currentDateTime();
    message.outgoing = true;
    message.state = MessageModel::Sending;
    m_conversations->noteMessage(
        m_current, message.isFile ? tr("File %1").arg(message.fileName) : message.text, message.time, false);
    return messages(m_current)->append(message);
}

void ChatSession::trackSend(QuorvelRequest *request, MessageModel *model, int row)
{
    const QPersistentModelIndex index(model->index(row));
    connect(request, &QuorvelRequest::finished, model,
        [model, index, request] { model->setOutcome(index.row(), request->succeeded(), request->code()); });
}

void ChatSession::onMessageReceived(const QString &peer, const QString &text)
{
    if (!m_signedIn)
        return;
    // A group's messages come with the group as their peer: one of our groups
    // is that group, any other identifier a peer.
    MessageModel *model = addConversation(peer, isGroup(peer));
    MessageModel::Message message;
    message.sender = peer;
    message.text = text;
    message.time = QDateTime::currentDateTime();
    const int row = model->append(message);
    m_conversations->noteMessage(peer, text, message.time, peer != m_current);
    // A received file is announced by a message whose text is its peer, and
    // its bytes follow in the order of the announcements. A text that is just
    // its sender's identifier looks the same: it is shown as a text until a
    // file arrives for it.
    if (text == peer)
        m_announcements.enqueue({peer, model, QPersistentModelIndex(model->index(row))});
}

ChatSession::Announcement ChatSession::takeAnnouncement()
{
    return m_announcements.isEmpty() ? Announcement() : m_announcements.dequeue();
}

void ChatSession::onFileReceived(const QString &fileName, const QByteArray &bytes)
{
    const DownloadFolder::Saved saved = m_downloads.save(fileName, bytes);
    const Announcement announcement = takeAnnouncement();
    if (announcement.model && announcement.index.isValid()) {
        // Shown by the name it has here; the sender's may hold a path.
        const QString name
            = saved.error.isEmpty() ? QFileInfo(saved.path).fileName() : DownloadFolder::safeName(fileName);
        announcement.model->setReceivedFile(
            announcement.index.row(), name, bytes.size(), saved.path, saved.error);
        m_conversations->noteMessage(
            announcement.conversation, tr("File %1").arg(name), QDateTime::currentDateTime(), false);
        return;
    }
    if (saved.error.isEmpty())
        Q_EMIT notice(tr("Received the file %1, saved as %2").arg(fileName, saved.path));
    else
        Q_EMIT notice(tr("Received the file %1, not saved: %2").arg(fileName, saved.error));
}

void ChatSession::onFileDownloadFailed(int code)
{
    const Announcement announcement = takeAnnouncement();
    if (announcement.model && announcement.index.isValid())
        announcement.model->setFileFailed(announcement.index.row(), code);
    else
        Q_EMIT notice(
            tr("A received file could not be downloaded (%1)").arg(QuorvelRequest::describeCode(code)));
}

void ChatSession::onFileTooLarge(const QString &fileName, quint32 size)
{
    const QString error = tr("too large to keep");
    const Announcement announcement = takeAnnouncement();
    if (announcement.model && announcement.index.isValid())
        announcement.model->setReceivedFile(announcement.index.row(), fileName, size, QString(), error);
    else
        Q_EMIT notice(tr("Received the file %1, not saved: %2").arg(fileName, error));
}

void ChatSession::onForcedOffline(const QString &reason)
{
    if (!m_signedIn)
        return;
    m_signedIn = false;
    m_forcedOffline = true;
    m_offlineReason = reason;
    Q_EMIT signedInChanged();
}
