// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include <quorvel/quorvel_export.h>

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>

/*!
    \class Quorvel quorvel.h <quorvel/quorvel.h>
    \brief The one object through which a Qt application uses the instant-messaging SDK.

    Obtain the facade with getInstance(), connect to its signals, then call
    initIM(). Every request (log-in, log-out, the sends, the group requests)
    returns at once; its outcome arrives later as exactly one sigResult().
    A request that the SDK refuses at once is the exception: its failed
    sigResult(), with the refusal status as "ErrorCode", is emitted on the
    calling thread before the call returns.

    Every other signal is emitted on the thread on which the SDK calls back,
    and the connection type you choose decides where your slots run.
    Connect with the receiver as context (queued to its thread) for every
    signal except sigRecFile(), whose bytes need a direct connection.

    The facade keeps no state of its own: it checks no argument and no
    order of calls, and hands every call to the SDK as it comes.

    \code
    Quorvel *im = Quorvel::getInstance();
    QObject::connect(im, &Quorvel::sigResult, this, &Client::onResult);
    QObject::connect(im, &Quorvel::sigRecMsg, this, &Client::onMessage);
    im->initIM();
    im->login(appId, userId, accountType, signature);
    \endcode
*/
class QUORVEL_EXPORT Quorvel : public QObject
{
    Q_OBJECT

public:
    /*!
        Returns the facade, creating it on the first call; safe from any
        thread. The facade lives until the library is unloaded and is never
        deleted by the host.
    */
    static Quorvel *getInstance();

    /*!
        Registers the message, connection and forced-offline observers with
        the SDK, then initialises it with its own storage and recent-contact
        tracking switched off. May be called again after uninitIM().

        \sa uninitIM()
    */
    void initIM();
    /*!
        Shuts the SDK down; the facade and its connections stay.

        \sa initIM()
    */
    void uninitIM();
    /*! Hands the SDK \a path, as UTF-8, as the folder for its own files. */
    void setLogPath(QString path);
    /*!
        Hands the SDK \a mode unchanged; what the modes mean is the SDK's.

        \sa getIMModel()
    */
    void setIMModel(int32_t mode);
    /*!
        Returns the SDK's current mode, as the SDK reports it.

        \sa setIMModel()
    */
    int32_t getIMModel();

    /*!
        Logs in as \a userId of the application \a appId with the account
        type \a accountType and the user's \a signature. The outcome arrives
        as sigResult() with "Login".

        \sa logout(), sigKickOffline()
    */
    void login(int32_t appId, QString userId, int32_t accountType, QString signature);
    /*!
        Logs out; the outcome arrives as sigResult() with "Logout".

        \sa login()
    */
    void logout();

    /*!
        Sends \a text to the peer \a peerId; the outcome arrives as
        sigResult() with "C2C". The text ends at its first U+0000.

        \sa sendCustomC2CMsg(), sigResult()
    */
    void sendC2CMsg(QString peerId, QString text);
    /*!
        Sends \a text to the group \a groupId; the outcome arrives as
        sigResult() with "C2G".

        \sa sendCustomC2GMsg()
    */
    void sendC2GMsg(QString groupId, QString text);
    /*!
        Sends the custom \a data, as UTF-8 with its length, to the peer
        \a peerId; the outcome arrives as sigResult() with "C2C", like a
        text's.
    */
    void sendCustomC2CMsg(QString peerId, QString data);
    /*!
        Sends the custom \a data, as UTF-8 with its length, to the group
        \a groupId; the outcome arrives as sigResult() with "C2G", like a
        text's.
    */
    void sendCustomC2GMsg(QString groupId, QString data);
    /*!
        Sends the local file at \a filePath to the peer \a peerId; the SDK
        transfers it and the outcome arrives as sigResult() with "C2CFile".
        The file's character count is logged first; only a regular file is
        read for it.

        \code
        im->sendC2CFile("bob", QDir::home().filePath("notes.txt"));
        \endcode

        \sa sendC2GFile()
    */
    void sendC2CFile(QString peerId, QString filePath);
    /*!
        Sends the local file at \a filePath to the group \a groupId; the
        outcome arrives as sigResult() with "C2GFile".

        \sa sendC2CFile()
    */
    void sendC2GFile(QString groupId, QString filePath);

    /*!
        Creates the group \a groupId (a "ChatRoom" group named after its
        identifier); the outcome arrives as sigResult() with "CreateGroup".
    */
    void createGroup(QString groupId);
    /*!
        Applies to join the group \a groupId, with the application text
        "hello"; the outcome arrives as sigResult() with "JoinGroup".

        \sa quitGroup()
    */
    void joinGroup(QString groupId);
    /*!
        Leaves the group \a groupId; the outcome arrives as sigResult() with
        "QuitGroup".

        \sa joinGroup()
    */
    void quitGroup(QString groupId);
    /*!
        Fetches the member identifiers of the group \a groupId; a success
        arrives as sigResult() with "MemberList" and the identifiers in
        "ids", a failure without "ids".

        \code
        connect(im, &Quorvel::sigResult, this, [](const QJsonObject &result) {
            if (result.value("RequstType") == "MemberList" && result.value("Success").toBool())
                qInfo() << result.value("ids").toArray();
        });
        im->queryGroupMemberList("lobby");
        \endcode
    */
    void queryGroupMemberList(QString groupId);

Q_SIGNALS:
    /*!
        A text or custom message \a info arrived in the conversation
        \a peerID: the sender's identifier in a one-to-one conversation, the
        group's identifier in a group. For a received file, \a info is that
        same identifier; the file's bytes follow in sigRecFile().
    */
    void sigRecMsg(const QString &peerID, const QString &info);
    /*!
        The members \a ids joined the group \a groupId. Never emitted: the
        library does not register the SDK's group events.
    */
    void sigJoinGroup(const QString &groupId, const QStringList &ids);
    /*!
        The members \a ids left the group \a groupId. Never emitted: the
        library does not register the SDK's group events.
    */
    void sigQuitGroup(const QString &groupId, const QStringList &ids);
    /*!
        The user was forced offline, for example by a log-in elsewhere. The
        facade does nothing further; logging in again is the host's choice.
    */
    void sigKickOffline();
    /*!
        The outcome \a obj of one request: {"Success": bool, "RequstType":
        kind, "ErrorCode": code}, plus "ids" for a successful "MemberList".
        A failed download of a received file comes as "ReceiveFile".

        \code
        void Client::onResult(const QJsonObject &obj)
        {
            const QString kind = obj.value("RequstType").toString();
            if (!obj.value("Success").toBool())
                qWarning() << kind << "failed with" << obj.value("ErrorCode").toInt();
        }
        \endcode
    */
    void sigResult(const QJsonObject &obj);
    /*!
        A received file \a fileName with its \a len bytes at \a buf. The
        bytes belong to the SDK and are valid only while this signal is
        being emitted: connect with Qt::DirectConnection and copy what you
        keep (for example into a QByteArray).

        Qt 5 refuses to queue this signal, with a warning, and a queued slot
        never runs. Qt 6 queues it without a word: a queued slot (connected
        with a receiver or context object, whose thread is never the SDK's,
        and no connection type, or with Qt::QueuedConnection) runs after the
        emission and gets the address of bytes that are gone. Qt's public
        interface does not reveal a connection's type, so the library
        cannot warn at run time: with Qt 6, always pass Qt::DirectConnection.

        \code
        connect(im, &Quorvel::sigRecFile, this,
            [this](const QString &name, const char *buf, uint32_t len) {
                const QByteArray bytes(buf, int(len)); // copied while buf is valid
                QMetaObject::invokeMethod(this, [this, name, bytes] { saveFile(name, bytes); });
            },
            Qt::DirectConnection);
        \endcode

        \sa sigRecMsg()
    */
    void sigRecFile(const QString &fileName, const char *buf, uint32_t len);

private:
    Quorvel();
    ~Quorvel() override;
    Q_DISABLE_COPY(Quorvel)

    void initCallBack();
    void setMessageCallBack();
    void setConnCallBack();
    void setKickOfflineCallBack();
    void setGroupCallBack();
};
