// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include <quorvel/quorvel_received_files.h>

#include <quorvel/quorvel_client.h>
#include <quorvel/quorvel_conversation_model.h>
#include <quorvel/quorvel_message_model.h>
#include <quorvel/quorvel_request.h>

#include <QFileInfo>

QuorvelReceivedFiles::QuorvelReceivedFiles(
    QuorvelClient *client, QuorvelConversationModel *conversations, const QString &folder, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_conversations(conversations)
    , m_downloads(folder)
{
    connect(client, &QuorvelClient::messageReceived, this, &QuorvelReceivedFiles::onMessageReceived);
    connect(client, &QuorvelClient::fileReceived, this, &QuorvelReceivedFiles::onFileReceived);
    connect(client, &QuorvelClient::fileDownloadFailed, this, &QuorvelReceivedFiles::onFileDownloadFailed);
    connect(client, &QuorvelClient::fileTooLarge, this, &QuorvelReceivedFiles::onFileTooLarge);
    // Announcements of another user's session are never followed; a
    // forced sign-out keeps the user, and so them.
    connect(client, &QuorvelClient::signedInChanged, this, [this] {
        if (m_client->userId() != m_user)
            m_announcements.clear();
        m_user = m_client->userId();
    });
}

void QuorvelReceivedFiles::onMessageReceived(const QString &peer, const QString &text)
{
    QuorvelMessageModel *model = m_conversations->messages(peer);
    if (!m_client->isSignedIn() || !model || text != peer)
        return;
    m_announcements.enqueue({model, QPersistentModelIndex(model->index(model->rowCount() - 1))});
}

QuorvelReceivedFiles::Announcement QuorvelReceivedFiles::take()
{
    return m_announcements.isEmpty() ? Announcement() : m_announcements.dequeue();
}

void QuorvelReceivedFiles::onFileReceived(const QString &fileName, const QByteArray &bytes)
{
    const QuorvelDownloadFolder::Saved saved = m_downloads.path().isEmpty()
        ? QuorvelDownloadFolder::Saved {QString(), tr("no download folder")}
        : m_downloads.save(fileName, bytes);
    const Announcement announcement = take();
    if (announcement.model && announcement.index.isValid()) {
        // Shown by the name it has here; the sender's may hold a path.
        const QString name = saved.error.isEmpty() ? QFileInfo(saved.path).fileName()
                                                   : QuorvelDownloadFolder::safeName(fileName);
        announcement.model->setReceivedFile(
            announcement.index.row(), name, bytes.size(), saved.path, saved.error);
        return;
    }
    if (saved.error.isEmpty())
        Q_EMIT notice(tr("Received the file %1, saved as %2").arg(fileName, saved.path));
    else
        Q_EMIT notice(tr("Received the file %1, not saved: %2").arg(fileName, saved.error));
}

void QuorvelReceivedFiles::onFileDownloadFailed(int code)
{
    const Announcement announcement = take();
    if (announcement.model && announcement.index.isValid())
        announcement.model->setFileFailed(announcement.index.row(), code);
    else
        Q_EMIT notice(
            tr("A received file could not be downloaded (%1)").arg(QuorvelRequest::describeCode(code)));
}

void QuorvelReceivedFiles::onFileTooLarge(const QString &fileName, quint32 size)
{
    const QString error = tr("too large to keep");
    const Announcement announcement = take();
    if (announcement.model && announcement.index.isValid())
        announcement.model->setReceivedFile(announcement.index.row(), fileName, size, QString(), error);
    else
        Q_EMIT notice(tr("Received the file %1, not saved: %2").arg(fileName, error));
}
