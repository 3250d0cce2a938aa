// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include <quorvel/quorvel_client_export.h>
#include <quorvel/quorvel_download_folder.h>

#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QQueue>
#include <QString>

class QuorvelClient;
class QuorvelConversationModel;
class QuorvelMessageModel;

/*!
    \class QuorvelReceivedFiles
    \brief Received files, saved into a download folder and shown in the message that announced each.

    The facade announces a received file by a message whose text is its
    peer, and the file's bytes follow in the order of the announcements. A
    text that is just its sender's identifier looks the same: it stays a
    text until a file arrives for it. Each file is saved with
    QuorvelDownloadFolder, and its message in the conversation model
    becomes the file, or Failed when the download failed.

    Create it after the conversation model, so that the model has added a
    message by the time this object sees it.

    \code
    QuorvelConversationModel conversations(&client);
    QuorvelReceivedFiles files(&client, &conversations, QuorvelDownloadFolder::standardPath("my-chat"));
    \endcode
*/
class QUORVEL_CLIENT_EXPORT QuorvelReceivedFiles : public QObject
{
    Q_OBJECT

public:
    /*!
        Saves the files that \a client receives into \a folder and shows
        them in the messages of \a conversations; with an empty folder, none
        is saved.
    */
    QuorvelReceivedFiles(QuorvelClient *client, QuorvelConversationModel *conversations,
        const QString &folder, QObject *parent = nullptr);

    /*! The download folder; empty for none. */
    QString folder() const { return m_downloads.path(); }
    /*! Saves the files from now on into \a folder; empty for none. */
    void setFolder(const QString &folder) { m_downloads = QuorvelDownloadFolder(folder); }

Q_SIGNALS:
    /*!
        Something for the user, \a text: a file that came without a message
        to show it in, or could not be downloaded.
    */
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
    QuorvelDownloadFolder m_downloads;
    QQueue<Announcement> m_announcements;
    QString m_user;
};
