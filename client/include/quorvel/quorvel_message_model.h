// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include <quorvel/quorvel_client.h>
#include <quorvel/quorvel_client_export.h>

#include <QAbstractListModel>
#include <QDateTime>
#include <QString>
#include <QVector>

#include <cstdint>

/*!
    \class QuorvelMessageModel
    \brief The messages of one conversation, oldest first, with the state of each sent one.

    A sent message is Sending until its request finishes, then Sent or
    Failed with the request's code; a failed one can be sent again in its
    place with retry(). A file shows its name, its size and where it lies
    on this machine. The role names are those a QML delegate binds to
    ("text", "state", ...).

    QuorvelConversationModel makes one for each conversation and adds the
    messages received in it.

    \code
    QuorvelMessageModel *chat = conversations->messages("echo");
    chat->send("hello");
    // later, for a row whose "state" is Failed:
    chat->retry(row);
    \endcode
*/
class QUORVEL_CLIENT_EXPORT QuorvelMessageModel : public QAbstractListModel
{
    Q_OBJECT
    /*! The peer or group of the conversation. */
    Q_PROPERTY(QString conversationId READ conversationId CONSTANT)
    /*! Whether the conversation is a group's. */
    Q_PROPERTY(bool isGroup READ isGroup CONSTANT)

public:
    /*! The roles of a message, named in roleNames() as in parentheses. */
    enum Role {
        SenderRole = Qt::UserRole + 1, ///< ("sender") who sent it: the user for a sent one
        TextRole, ///< ("text") the text; also Qt::DisplayRole
        TimeRole, ///< ("time") when it was sent or received, as a QDateTime
        OutgoingRole, ///< ("outgoing") whether the user sent it
        StateRole, ///< ("state") a State
        ErrorCodeRole, ///< ("errorCode") the code of a failed send or download
        IsFileRole, ///< ("isFile") whether it is a file
        FileNameRole, ///< ("fileName") the file's name on this machine
        FileSizeRole, ///< ("fileSize") the file's size in bytes
        FilePathRole, ///< ("filePath") the file sent, or where a received one was saved
        FileErrorRole, ///< ("fileError") why a received file was not saved
    };
    Q_ENUM(Role)

    /*! Where a message stands. */
    enum State {
        Received, ///< a message from someone else
        Sending, ///< sent, its outcome not known yet
        Sent, ///< sent, and the service took it
        Failed, ///< sent, and refused; see ErrorCodeRole
    };
    Q_ENUM(State)

    /*! One row. */
    struct Message {
        QString sender; ///< who sent it
        QString text; ///< its text
        QDateTime time; ///< when it was sent or received
        bool outgoing = false; ///< whether the user sent it
        State state = Received; ///< where it stands
        int32_t errorCode = 0; ///< of a failed send or download
        bool isFile = false; ///< whether it is a file
        QString fileName; ///< its name on this machine
        qint64 fileSize = 0; ///< its size in bytes
        QString filePath; ///< the file sent, or where a received one was saved
        QString fileError; ///< why a received file was not saved
    };

    /*!
        The conversation with the peer or group \a conversationId, whose
        messages \a client sends.
    */
    QuorvelMessageModel(QuorvelClient *client, QuorvelClient::Target target, const QString &conversationId,
        QObject *parent = nullptr);

    /*! The peer or group of the conversation. */
    QString conversationId() const { return m_conversationId; }
    /*! Whether the conversation is a group's. */
    bool isGroup() const { return m_target == QuorvelClient::Target::Group; }

    /*! The number of messages. */
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    /*! The \a role of the message at \a index. */
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    /*! The names of the roles, for QML. */
    QHash<int, QByteArray> roleNames() const override;

    /*! The message at \a row, which must exist. */
    Message at(int row) const { return m_messages.at(row); }

    /*!
        Sends \a text as the signed-in user and adds it as Sending; returns
        its row, or -1 for an empty text, which is not sent.
    */
    Q_INVOKABLE int send(const QString &text);
    /*! Sends the local file at \a path and adds it as Sending; returns its row. */
    Q_INVOKABLE int sendFile(const QString &path);
    /*!
        Sends the failed message at \a row again, in its place, which is
        Sending again; false when the row is no failed message of the user's.
    */
    Q_INVOKABLE bool retry(int row);

    /*! Adds the message \a text received from \a sender; returns its row. */
    int appendReceived(const QString &sender, const QString &text);
    /*!
        The message at \a row turns out to announce a received file: it
        becomes the file \a fileName of \a size bytes, saved at \a savedPath,
        or not saved for \a saveError.
    */
    void setReceivedFile(
        int row, const QString &fileName, qint64 size, const QString &savedPath, const QString &saveError);
    /*! The file announced at \a row could not be downloaded: Failed with \a errorCode. */
    void setFileFailed(int row, int32_t errorCode);

private:
    int appendSent(Message message);
    void track(QuorvelRequest *request, int row);
    QuorvelRequest *request(const Message &message);
    void changed(int row, const QVector<int> &roles);

    QuorvelClient *m_client;
    QuorvelClient::Target m_target;
    QString m_conversationId;
    QVector<Message> m_messages;
};
