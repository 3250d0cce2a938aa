// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Received files, saved into a download folder and shown in the message
// that announced each. The facade announces a file by a message whose text
// is its peer, and its bytes follow in the order of the announcements. A
// text that is just its sender's identifier looks the same: it stays a text
// until a file arrives for it.
#pragma once

#include "download_folder.h"

#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QQueue>
#include <QString>

class QuorvelClient;
class QuorvelConversationModel;
class QuorvelMessageModel;

class ReceivedFiles : public QObject
{
    Q_OBJECT

public:
    // Files are saved into folder; with an empty folder, none is. Create it after the conversation model, so
    // that the model has added a message by the time this object sees it.
    ReceivedFiles(QuorvelClient *client, QuorvelConversationModel *conversations, const QString &folder,
        QObject *parent = nullptr);

    QString folder() const { return m_downloads.path(); }
    void setFolder(const QString &folder) { m_downloads = DownloadFolder(folder); }

Q_SIGNALS:
    // A file that came without a message to show it in, or could not be
    // downloaded; for the user.
    void notice(const QString &text);

private:
    struct Announcement {
        QPointer<QuorvelMessageModel> model;
        QPersistentModelIndex index;
    };

    Announcement take();
    void onMessageReceived(const QString &peer, const QString &text);
    void onFileReceived(const QString &fileName, const QByteArray &bytes);
    void onFileDownloadFailed(int code);
    void onFileTooLarge(const QString &fileName, quint32 size);

    QuorvelClient *m_client;
    QuorvelConversationModel *m_conversations;
    DownloadFolder m_downloads;
    QQueue<Announcement> m_announcements;
    QString m_user;
};
