// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include <quorvel/quorvel_client.h>
#include <quorvel/quorvel_client_export.h>
#include <quorvel/quorvel_message_model.h>

#include <QAbstractListModel>
#include <QDateTime>
#include <QString>
#include <QVector>

/*!
    \class QuorvelConversationModel
    \brief The conversations of the signed-in user, one row each, with the last message and the unread count.

    The model follows its client: a message received from a peer starts a
    conversation with it, a group that the user creates or joins is one,
    and one that the user leaves goes. A sign-in as another user, and a
    sign-out, empty it; signing in again as the same user keeps it.
    Messages received while no user is signed in are not kept.

    A group's messages come with the group as their peer: a conversation is
    a group's when the user created or joined it through this client.

    Messages received in the current conversation are read at once; others
    count as unread until markRead() or until their conversation becomes
    the current one.

    \code
    QuorvelConversationModel conversations(&client);
    listView->setModel(&conversations);
    conversations.setCurrent("echo");
    conversations.messages("echo")->send("hello");
    \endcode
*/
class QUORVEL_CLIENT_EXPORT QuorvelConversationModel : public QAbstractListModel
{
    Q_OBJECT
    /*! The conversation the user reads now; empty for none. */
    Q_PROPERTY(QString current READ current WRITE setCurrent NOTIFY currentChanged)

public:
    /*! The roles of a conversation, named in roleNames() as in parentheses. */
    enum Role {
        IdRole = Qt::UserRole + 1, ///< ("conversationId") the peer or group; also Qt::DisplayRole
        IsGroupRole, ///< ("isGroup") whether it is a group's
        UnreadRole, ///< ("unread") the number of received messages not read yet
        LastMessageRole, ///< ("lastMessage") the last message's text, or "File <name>"
        LastTimeRole, ///< ("lastTime") when the last message came, as a QDateTime
        MessagesRole, ///< ("messages") its QuorvelMessageModel
    };
    Q_ENUM(Role)

    /*! One row. */
    struct Conversation {
        QString id; ///< the peer or group
        bool isGroup = false; ///< whether it is a group's
        int unread = 0; ///< received messages not read yet
        QString lastMessage; ///< the last message's text, or "File <name>"
        QDateTime lastTime; ///< when the last message came
        QuorvelMessageModel *messages = nullptr; ///< its messages, owned by this model
    };

    /*! The conversations of the user whom \a client signs in. */
    explicit QuorvelConversationModel(QuorvelClient *client, QObject *parent = nullptr);

    /*! The number of conversations. */
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    /*! The \a role of the conversation at \a index. */
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    /*! The names of the roles, for QML. */
    QHash<int, QByteArray> roleNames() const override;

    /*! The conversation at \a row, which must exist. */
    Conversation at(int row) const { return m_conversations.at(row); }
    /*! The row of the conversation \a id, or -1. */
    Q_INVOKABLE int indexOf(const QString &id) const;
    /*! The messages of the conversation \a id, or null when there is none. */
    Q_INVOKABLE QuorvelMessageModel *messages(const QString &id) const;

    /*!
        Starts a conversation with the peer \a peerId unless there is one
        with it (or with a group of that name) already; returns its row, or
        -1 for an empty identifier.
    */
    Q_INVOKABLE int addPeer(const QString &peerId);
    /*! Counts the messages of the conversation \a id as read. */
    Q_INVOKABLE void markRead(const QString &id);

    /*! The conversation the user reads now; empty for none. */
    QString current() const { return m_current; }
    /*! Makes \a id, which exists, the current conversation and marks it read; empty for none. */
    void setCurrent(const QString &id);

Q_SIGNALS:
    /*! The current conversation changed. */
    void currentChanged();

private:
    int add(const QString &id, bool isGroup);
    void remove(const QString &id);
    void clear();
    void onRequestFinished(QuorvelRequest *request);
    void onMessageReceived(const QString &peer, const QString &text);
    void noteLastMessage(QuorvelMessageModel *messages);
    void changed(int row, const QVector<int> &roles);

    QuorvelClient *m_client;
    QVector<Conversation> m_conversations;
    QString m_user;
    bool m_signedIn = false;
    QString m_current;
};
