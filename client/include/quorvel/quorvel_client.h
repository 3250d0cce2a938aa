// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include <quorvel/quorvel_client_export.h>
#include <quorvel/quorvel_request.h>

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QString>

#include <cstdint>
#include <functional>

class Quorvel;
class QJsonObject;

/*!
    \class QuorvelClient
    \brief The facade as an application uses it: requests that finish with their outcome, and signals on one
   thread.

    Every request returns a QuorvelRequest that finishes once with its
    outcome. Everything that the SDK delivers arrives as this object's
    signals on this object's thread, whichever thread the SDK calls back
    on, and never inside a call into the client.

    The client is built on the public facade Quorvel only, so it works the
    same over the SDK and over the emulator. Use one client at a time: the
    facade is one per process, and the outcome of a request goes to the
    oldest pending request of its kind.

    \code
    QuorvelClient client;
    QObject::connect(&client, &QuorvelClient::messageReceived, [](const QString &peer, const QString &text) {
        qInfo() << peer << "says" << text;
    });
    client.start();
    QuorvelRequest *signIn = client.signIn(appId, "alice", accountType, signature);
    QObject::connect(signIn, &QuorvelRequest::finished, [signIn] { qInfo() << signIn->description(); });
    \endcode
*/
class QUORVEL_CLIENT_EXPORT QuorvelClient : public QObject
{
    Q_OBJECT
    /*! The user of the last successful sign-in, until a sign-out. */
    Q_PROPERTY(QString userId READ userId NOTIFY signedInChanged)
    /*! Whether the user is signed in: after a successful sign-in, until a sign-out or a forced one. */
    Q_PROPERTY(bool signedIn READ isSignedIn NOTIFY signedInChanged)

public:
    /*! Where a message or file goes: to one peer or to a group. */
    enum class Target {
        Peer, ///< one peer ("C2C")
        Group, ///< a group ("C2G")
    };
    Q_ENUM(Target)

    /*! Creates the client; start() initialises the SDK. */
    explicit QuorvelClient(QObject *parent = nullptr);
    /*!
        Shuts the SDK down if start() initialised it. Every request still
        pending finishes first, failed with QuorvelRequest::Abandoned.
    */
    ~QuorvelClient() override;

    /*!
        Sets \a hook to run on the SDK's thread as a message arrives, before
        the message is handed to this object's thread, so that what it does
        comes first (a terminal flushing its own output, for example). Set it
        before start().
    */
    void setBeforeMessage(std::function<void()> hook);
    /*!
        Sets \a reason to run on the SDK's thread as a forced-offline notice
        arrives; what it returns is forcedOffline()'s reason. The facade
        gives no reason, but a host that knows its SDK may. Set it before
        start().
    */
    void setOfflineReason(std::function<QString()> reason);

    /*!
        The user of the last successful sign-in, until a sign-out; kept when
        the user is forced offline, so that a host can sign in again.
    */
    QString userId() const { return m_userId; }
    /*! Whether the user is signed in: after a successful sign-in, until a sign-out or a forced one. */
    bool isSignedIn() const { return m_signedIn; }

    /*! Initialises the SDK. Connect to the signals first: the facade keeps no backlog. */
    void start();
    /*!
        Shuts the SDK down: what is pending fails, and those outcomes still
        reach their requests on this thread.
    */
    void stop();

    /*! Signs in as \a userId of \a appId with \a accountType and \a signature. */
    QuorvelRequest *signIn(
        int32_t appId, const QString &userId, int32_t accountType, const QString &signature);
    /*! Signs out. */
    QuorvelRequest *signOut();
    /*! Sends \a text to the peer or group \a id. */
    QuorvelRequest *sendText(Target target, const QString &id, const QString &text);
    /*! Sends the custom \a data to the peer or group \a id. */
    QuorvelRequest *sendCustom(Target target, const QString &id, const QString &data);
    /*! Sends the local file at \a path to the peer or group \a id. */
    QuorvelRequest *sendFile(Target target, const QString &id, const QString &path);
    /*! Creates the group \a groupId, of which the user is then a member. */
    QuorvelRequest *createGroup(const QString &groupId);
    /*! Joins the group \a groupId. */
    QuorvelRequest *joinGroup(const QString &groupId);
    /*! Leaves the group \a groupId. */
    QuorvelRequest *quitGroup(const QString &groupId);
    /*! Lists the members of the group \a groupId; see QuorvelRequest::members(). */
    QuorvelRequest *queryMembers(const QString &groupId);

Q_SIGNALS:
    /*!
        userId() or isSignedIn() changed; emitted before the finished() of
        the request that changed them.
    */
    void signedInChanged();
    /*!
        A text or custom message \a text from \a peer, or from a group with
        the group as \a peer. A received file is announced this way too, with
        the peer as \a text; its bytes follow as fileReceived(),
        fileDownloadFailed() or fileTooLarge().
    */
    void messageReceived(const QString &peer, const QString &text);
    /*! A received file \a fileName with its \a bytes. */
    void fileReceived(const QString &fileName, const QByteArray &bytes);
    /*! A received file's download failed with \a code. */
    void fileDownloadFailed(int code);
    /*! A received file \a fileName of \a size bytes, more than a QByteArray holds; its bytes are not kept. */
    void fileTooLarge(const QString &fileName, quint32 size);
    /*!
        The user was forced offline; \a reason is what setOfflineReason()'s
        function returned, empty without one.
    */
    void forcedOffline(const QString &reason);
    /*!
        \a request finished; emitted after its own finished(), before it is
        deleted. Models follow the client's requests through it.
    */
    void requestFinished(QuorvelRequest *request);

private:
    QuorvelRequest *track(QuorvelRequest::Kind kind, const QString &target);
    void onResult(const QJsonObject &result);
    void finish(QuorvelRequest *request, bool succeeded, int32_t code, const QStringList &members);
    void setSession(const QString &userId, bool signedIn);

    Quorvel *m_facade;
    bool m_started = false;
    QString m_userId;
    bool m_signedIn = false;
    std::function<void()> m_beforeMessage;
    std::function<QString()> m_offlineReason;
    // Requests waiting for their outcome, oldest first, by the outcome's "RequstType".
    QHash<QString, QQueue<QPointer<QuorvelRequest>>> m_pending;
};
