// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "chat_session.h"

#include "offline_reason.h"
#include <quorvel/quorvel_received_files.h>

// Holds one user's session for the interface and joins the client to the conversation, member and
// received-file models. Requests go out through the client or a message model, and their outcomes
// come back as signals that update the session's state before it emits its own. Choosing a
// conversation goes through the conversation model, whose currentChanged then points the member
// list at the right group. The models are built before the session connects to the client, because
// onGroupRequestFinished relies on them having handled a request first.
ChatSession::ChatSession(QuorvelClient *client, const QString &downloadFolder, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_conversations(new QuorvelConversationModel(client, this))
    , m_members(new QuorvelMemberModel(client, this))
    , m_received(new QuorvelReceivedFiles(client, m_conversations, downloadFolder, this))
{
    // The demo runs on the emulator, which knows why a session ended.
    client->setOfflineReason(&emulatorOfflineReason);
    connect(m_received, &QuorvelReceivedFiles::notice, this, &ChatSession::notice);
    connect(client, &QuorvelClient::forcedOffline, this, &ChatSession::onForcedOffline);
    connect(client, &QuorvelClient::requestFinished, this, &ChatSession::onGroupRequestFinished);
    connect(m_conversations, &QuorvelConversationModel::currentChanged, this, &ChatSession::onCurrentChanged);
    connect(m_members, &QuorvelMemberModel::refreshFailed, this, [this](const QString &groupId, int code) {
        Q_EMIT notice(
            tr("Could not list the members of %1 (%2)").arg(groupId, QuorvelRequest::describeCode(code)));
    });
}

QuorvelMessageModel *ChatSession::messages(const QString &conversationId) const
{
    return m_conversations->messages(conversationId);
}

// An unknown conversation has a negative row and counts as no group.
bool ChatSession::isGroup(const QString &conversationId) const
{
    const int row = m_conversations->indexOf(conversationId);
    return row >= 0 && m_conversations->at(row).isGroup;
}

void ChatSession::signIn(const Credentials &credentials)
{
    // Kept before the outcome is known, so signInAgain() can repeat a failed attempt as well as an
    // ended session.
    m_credentials = credentials;
    m_signingIn = true;
    QuorvelRequest *request = m_client->signIn(
        credentials.appId, credentials.userId, credentials.accountType, credentials.signature);
    connect(request, &QuorvelRequest::finished, this, [this, request] {
        // Cleared on both paths and before any signal, so that slots see the attempt as over.
        m_signingIn = false;
        if (!request->succeeded()) {
            Q_EMIT signInFailed(request->code());
            return;
        }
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

// The session still counts as signed in until the request finishes; only then do the fields
// change.
void ChatSession::signOut()
{
    QuorvelRequest *request = m_client->signOut();
    // Whatever the outcome, this session is over for the user; the model
    // has let go of the conversations.
    connect(request, &QuorvelRequest::finished, this, [this] {
        m_userId.clear();
        m_signedIn = false;
        m_forcedOffline = false;
        Q_EMIT signedInChanged();
    });
}

void ChatSession::openConversation(const QString &id)
{
    m_conversations->setCurrent(id);
}

void ChatSession::onCurrentChanged()
{
    const QString id = m_conversations->current();
    // A peer's conversation, or any while signed out, gives the member model an empty group. This
    // is set before the signal, so listeners find the member model already switched.
    m_members->setGroupId(m_signedIn && isGroup(id) ? id : QString());
    Q_EMIT currentConversationChanged();
}

void ChatSession::openPeer(const QString &peerId)
{
    // A negative row means there is no conversation to open, so the current one stays.
    if (m_conversations->addPeer(peerId) >= 0)
        openConversation(peerId);
}

void ChatSession::createGroup(const QString &groupId)
{
    // The returned request needs no connection here: the client's requestFinished brings the
    // outcome to onGroupRequestFinished.
    m_client->createGroup(groupId);
}

void ChatSession::joinGroup(const QString &groupId)
{
    m_client->joinGroup(groupId);
}

void ChatSession::leaveGroup(const QString &groupId)
{
    m_client->quitGroup(groupId);
}

// After the models: a group created or joined is a conversation by now, and
// one left is gone.
void ChatSession::onGroupRequestFinished(QuorvelRequest *request)
{
    const QString &groupId = request->target();
    const QString reason = request->description();
    // requestFinished reports other kinds of request too, such as sign-in; those are left to their
    // own handlers.
    switch (request->kind()) {
    case QuorvelRequest::Kind::CreateGroup:
    case QuorvelRequest::Kind::JoinGroup:
        if (!request->succeeded()) {
            // Both values go into one arg() call, so a group named "%2" is shown as it is and not
            // replaced by the reason.
            Q_EMIT notice(request->kind() == QuorvelRequest::Kind::CreateGroup
                    ? tr("Could not create the group %1 (%2)").arg(groupId, reason)
                    : tr("Could not join the group %1 (%2)").arg(groupId, reason));
            return;
        }
        // Opened before groupJoined is emitted, so listeners find the group already requested as
        // the current conversation.
        openConversation(groupId);
        Q_EMIT groupJoined(groupId);
        return;
    case QuorvelRequest::Kind::QuitGroup:
        if (!request->succeeded())
            Q_EMIT notice(tr("Could not leave the group %1 (%2)").arg(groupId, reason));
        return;
    default:
        return;
    }
}

void ChatSession::refreshMembers()
{
    if (m_signedIn)
        m_members->refresh();
}

void ChatSession::retry(const QString &conversationId, int row)
{
    QuorvelMessageModel *model = messages(conversationId);
    if (m_signedIn && model)
        model->retry(row);
}

// Does nothing while signed out or when the current conversation has no message model.
void ChatSession::sendText(const QString &text)
{
    if (QuorvelMessageModel *model = m_signedIn ? messages(currentConversation()) : nullptr)
        model->send(text);
}

void ChatSession::sendFiles(const QStringList &paths)
{
    // Looked up once, so all the paths go to the same conversation even if the current one changes
    // during the loop.
    QuorvelMessageModel *model = m_signedIn ? messages(currentConversation()) : nullptr;
    for (const QString &path : paths) {
        if (model)
            model->sendFile(path);
    }
}

void ChatSession::onForcedOffline(const QString &reason)
{
    // A notice that comes after sign-out, or a second one, must not replace the state or the
    // reason already held.
    if (!m_signedIn)
        return;
    // m_userId stays set, unlike after signOut(), and signedInChanged comes last so that listeners
    // read the new flags and reason together.
    m_signedIn = false;
    m_forcedOffline = true;
    m_offlineReason = reason;
    Q_EMIT signedInChanged();
}

QString ChatSession::downloadFolder() const
{
    return m_received->folder();
}
