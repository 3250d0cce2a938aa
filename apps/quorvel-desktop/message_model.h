// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The messages of one conversation, oldest first: who sent what and when,
// and for a sent message its state. A file shows its name, its size and
// where it lies on this machine. The role names are those a QML delegate
// would use.
#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QString>
#include <QVector>

#include <cstdint>

class MessageModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        SenderRole = Qt::UserRole + 1,
        TextRole,
        TimeRole,
        OutgoingRole,
        StateRole,
        ErrorCodeRole,
        IsFileRole,
        FileNameRole,
        FileSizeRole,
        FilePathRole,
        FileErrorRole,
    };
    Q_ENUM(Role)

    enum State {
        Received,
        Sending,
        Sent,
        Failed,
    };
    Q_ENUM(State)

    struct Message {
        QString sender;
        QString text;
        QDateTime time;
        bool outgoing = false;
        State state = Received;
        int32_t errorCode = 0; // of a failed send or download
        bool isFile = false;
        QString fileName; // its name on this machine
        qint64 fileSize = 0;
        QString filePath; // the file sent, or where a received one was saved
        QString fileError; // why a received file was not saved
    };

    explicit MessageModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    Message at(int row) const { return m_messages.at(row); }

    // Returns the new message's row.
    int append(const Message &message);
    // The outcome of a sent message's request.
    void setOutcome(int row, bool succeeded, int32_t errorCode);
    // A failed message sent again.
    void setSending(int row);
    // A received file, in place of the message that announced it.
    void setReceivedFile(int row, const QString &fileName, qint64 size, const QString &savedPath,
        const QString &saveError);
    void setFileFailed(int row, int32_t errorCode);

private:
    void changed(int row, const QVector<int> &roles);

    QVector<Message> m_messages;
};
