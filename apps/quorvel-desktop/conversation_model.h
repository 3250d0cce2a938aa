// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The conversations of a session, one row each: peers and groups, with the
// last message and the number of messages not read yet. The role names are
// those a QML delegate would use.
#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QString>
#include <QVector>

class ConversationModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        IsGroupRole,
        UnreadRole,
        LastMessageRole,
        LastTimeRole,
    };
    Q_ENUM(Role)

    struct Conversation {
        QString id;
        bool isGroup = false;
        int unread = 0;
        QString lastMessage;
        QDateTime lastTime;
    };

    explicit ConversationModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row of the conversation, or -1.
    Q_INVOKABLE int indexOf(const QString &id) const;
    Conversation at(int row) const { return m_conversations.at(row); }

    // Adds the conversation at the end unless it is there; returns its row.
    int add(const QString &id, bool isGroup);
    void remove(const QString &id);
    void clear();

    // A message in the conversation; an unread one counts.
    void noteMessage(const QString &id, const QString &text, const QDateTime &time, bool unread);
    void markRead(const QString &id);

private:
    void changed(int row, const QVector<int> &roles);

    QVector<Conversation> m_conversations;
};
