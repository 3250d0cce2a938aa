// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include <quorvel/quorvel_client_export.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>

/*!
    \class QuorvelRequest
    \brief One request made through QuorvelClient, finished once with its outcome.

    As QNetworkReply is one request of QNetworkAccessManager: connect to
    finished(), then read succeeded(), code() and description(). A request
    finishes exactly once: with the SDK's outcome, or as abandoned when its
    client is destroyed first. The client deletes it after finished(), so
    read what you keep in the slot.

    \code
    QuorvelRequest *request = client->joinGroup("lobby");
    connect(request, &QuorvelRequest::finished, this, [request] {
        if (!request->succeeded())
            qWarning() << "not joined:" << request->description();
    });
    \endcode
*/
class QUORVEL_CLIENT_EXPORT QuorvelRequest : public QObject
{
    Q_OBJECT
    /*! The kind of request. */
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    /*! What the request is about: the user, peer or group. */
    Q_PROPERTY(QString target READ target CONSTANT)
    /*! Whether the outcome has arrived. */
    Q_PROPERTY(bool isFinished READ isFinished NOTIFY finished)
    /*! Whether the request succeeded; false until it finished. */
    Q_PROPERTY(bool succeeded READ succeeded NOTIFY finished)
    /*! The SDK's code: 0 on success, and a failure may carry 0 too. */
    Q_PROPERTY(int code READ code NOTIFY finished)
    /*! The outcome as the user reads it, for example "code 70003: not logged in". */
    Q_PROPERTY(QString description READ description NOTIFY finished)
    /*! The members that a successful member list returned. */
    Q_PROPERTY(QStringList members READ members NOTIFY finished)

public:
    /*!
        What a request asks for. Several kinds may share the SDK's name of
        their outcome: a custom message is reported as its text is.

        \sa outcomeType(), describeKind()
    */
    enum class Kind {
        SignIn, ///< "Login"
        SignOut, ///< "Logout"
        PeerText, ///< "C2C"
        PeerCustom, ///< "C2C", as a text to a peer is
        GroupText, ///< "C2G"
        GroupCustom, ///< "C2G", as a text to a group is
        PeerFile, ///< "C2CFile"
        GroupFile, ///< "C2GFile"
        CreateGroup, ///< "CreateGroup"
        JoinGroup, ///< "JoinGroup"
        QuitGroup, ///< "QuitGroup"
        MemberList, ///< "MemberList"
        Download, ///< "ReceiveFile": a received file's download, which no request starts
    };
    Q_ENUM(Kind)

    /*!
        The codes whose meaning the library knows: success, its own, and
        those of the emulator that stands in for the SDK. The SDK may
        report any other code; describeCode() names it by its number.
    */
    enum Code : int32_t {
        Success = 0, ///< the request succeeded
        Abandoned = 71001, ///< the client was destroyed before the outcome arrived
        ShutDown = 70001, ///< the SDK was shut down while the request was pending
        Reset = 70002, ///< the emulator was reset while the request was pending
        NotLoggedIn = 70003, ///< a request other than a sign-in, without a session
        BadCredentials = 70004, ///< an empty identifier or signature at sign-in
        EmptyIdentifier = 70005, ///< an empty peer, or a new group without identifier
        InvalidRequest = 70006, ///< a request the service cannot carry out
        EmptyMessage = 70007, ///< a message without content
        FileUnreadable = 70008, ///< a sent file that is no regular file or cannot be read
        NoSuchGroup = 70009, ///< a group request for a group that does not exist
        GroupExists = 70010, ///< a new group with an identifier in use
        AlreadyMember = 70011, ///< joining a group of which the user is a member
        NotMember = 70012, ///< leaving or messaging a group of which the user is no member
        FileChanged = 70013, ///< a sent file changed before its download
        FileTooLong = 70014, ///< a sent file longer than a download can carry
        ServiceUnavailable = 70015, ///< the service cannot be reached
        FileTooLarge = 70016, ///< a file over the service's size limit
        FileExpired = 70017, ///< a stored file expired before its download
        BadSignature = 70018, ///< a signature not made for this identifier
        SignatureExpired = 70019, ///< a signature past its expiry
    };
    Q_ENUM(Code)

    /*! The kind of request. */
    Kind kind() const { return m_kind; }
    /*! What the request is about: the user, peer or group. */
    QString target() const { return m_target; }

    /*! Whether the outcome has arrived. */
    bool isFinished() const { return m_finished; }
    /*! Whether the request succeeded; false until it finished. */
    bool succeeded() const { return m_succeeded; }
    /*! The SDK's code, or Abandoned; 0 on success, and a failure may carry 0 too. */
    int code() const { return m_code; }
    /*! The outcome as the user reads it: describeCode() of code(). */
    QString description() const;
    /*! The members of a successful member list, in the SDK's order. */
    QStringList members() const { return m_members; }

    /*!
        The "RequstType" that the SDK's outcome of \a kind carries, for
        example "C2C" for both PeerText and PeerCustom.
    */
    static QString outcomeType(Kind kind);
    /*! The request as the user reads it, for example "text to a peer". */
    static QString describeKind(Kind kind);
    /*!
        The meaning of \a code, for example "not logged in"; empty for a
        code that the library does not know.
    */
    static QString codeMeaning(int code);
    /*!
        The code as the user reads it: "code 70003: not logged in" for a
        known code, "code 6014" for any other.
    */
    static QString describeCode(int code);

Q_SIGNALS:
    /*!
        Emitted exactly once, on the client's thread, when the outcome is
        known; the client deletes the request after it.
    */
    void finished();

private:
    friend class QuorvelClient;
    QuorvelRequest(Kind kind, QString target, QObject *parent);

    void finish(bool succeeded, int32_t code, QStringList members);

    Kind m_kind;
    QString m_target;
    bool m_finished = false;
    bool m_succeeded = false;
    int32_t m_code = 0;
    QStringList m_members;
};
