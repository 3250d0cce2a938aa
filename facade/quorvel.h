#pragma once

#include "quorvel_export.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>

/*!
    \class Quorvel
    \brief The one object through which a Qt application uses the instant-messaging SDK.

    Obtain it with getInstance(), connect to its signals, then call initIM().
    Every request (log-in, log-out, sends, group requests) returns at once;
    its outcome arrives later as one sigResult(). Signals are emitted on the
    SDK's threads: the connection type you choose decides where slots run.
*/
class QUORVEL_EXPORT Quorvel : public QObject
{
    Q_OBJECT

public:
    /*! Returns the facade, creating it on the first call; safe from any thread. */
    static Quorvel *getInstance();

    /*! Registers the observers with the SDK and initialises it. */
    void initIM();
    /*! Shuts the SDK down; a later initIM() starts it again. */
    void uninitIM();
    /*! Hands the SDK the folder for its own files, as UTF-8. */
    void setLogPath(QString path);
    /*! Hands the SDK its mode, unchanged. */
    void setIMModel(int32_t mode);
    /*! Returns the SDK's current mode. */
    int32_t getIMModel();

    /*! Logs in; the outcome arrives as sigResult() with "Login". */
    void login(int32_t appId, QString userId, int32_t accountType, QString signature);
    /*! Logs out; the outcome arrives as sigResult() with "Logout". */
    void logout();

    /*! Sends \a text to a peer; outcome "C2C". */
    void sendC2CMsg(QString peerId, QString text);
    /*! Sends \a text to a group; outcome "C2G". */
    void sendC2GMsg(QString groupId, QString text);
    /*! Sends custom \a data to a peer; outcome "C2C". */
    void sendCustomC2CMsg(QString peerId, QString data);
    /*! Sends custom \a data to a group; outcome "C2G". */
    void sendCustomC2GMsg(QString groupId, QString data);
    /*! Sends the file at \a filePath to a peer; outcome "C2CFile". */
    void sendC2CFile(QString peerId, QString filePath);
    /*! Sends the file at \a filePath to a group; outcome "C2GFile". */
    void sendC2GFile(QString groupId, QString filePath);

    /*! Creates a group; outcome "CreateGroup". */
    void createGroup(QString groupId);
    /*! Applies to join a group; outcome "JoinGroup". */
    void joinGroup(QString groupId);
    /*! Leaves a group; outcome "QuitGroup". */
    void quitGroup(QString groupId);
    /*! Fetches a group's member identifiers; outcome "MemberList" with "ids". */
    void queryGroupMemberList(QString groupId);

Q_SIGNALS:
    /*! A text or custom message from \a peerID; for a received file, \a info is the peer too. */
    void sigRecMsg(const QString &peerID, const QString &info);
    /*! Members joined a group (emitted only once group events are registered). */
    void sigJoinGroup(const QString &groupId, const QStringList &ids);
    /*! Members left a group (emitted only once group events are registered). */
    void sigQuitGroup(const QString &groupId, const QStringList &ids);
    /*! The user was forced offline, for example by a log-in elsewhere. */
    void sigKickOffline();
    /*!
        The outcome of one request: {"Success": bool, "RequstType": kind,
        "ErrorCode": code}, plus "ids" for a successful member list.
    */
    void sigResult(const QJsonObject &obj);
    /*!
        A received file. \a buf points into the SDK's memory and is valid only
        while this signal is being emitted: connect with Qt::DirectConnection
        and copy the \a len bytes you keep. A queued connection cannot carry it.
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
