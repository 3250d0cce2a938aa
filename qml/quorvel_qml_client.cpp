// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "quorvel_qml_client.h"

#include <quorvel/quorvel_received_files.h>

#include <QQmlEngine>

// Members are initialised in the order the header declares them, so m_conversations must stay
// declared before m_received, which takes its pointer. The folder is empty at first, so nothing is
// saved until setDownloadFolder() names one.
QuorvelQmlClient::QuorvelQmlClient(QObject *parent)
    : QuorvelClient(parent)
    , m_conversations(new QuorvelConversationModel(this, this))
    , m_members(new QuorvelMemberModel(this, this))
    , m_received(new QuorvelReceivedFiles(this, m_conversations, QString(), this))
{
    connect(m_received, &QuorvelReceivedFiles::notice, this, &QuorvelQmlClient::notice);
    // If isSignedIn() still holds when the notice arrives, the offline state stays as it was.
    connect(this, &QuorvelClient::forcedOffline, this, [this](const QString &reason) {
        if (!isSignedIn())
            setOffline(true, reason);
    });
    // A sign-in clears the mark. A change to signed out clears it only when userId() is empty, so
    // the reason survives a change that leaves the identifier set.
    connect(this, &QuorvelClient::signedInChanged, this, [this] {
        if (isSignedIn() || userId().isEmpty())
            setOffline(false, QString());
    });
}

QString QuorvelQmlClient::downloadFolder() const
{
    return m_received->folder();
}

void QuorvelQmlClient::setDownloadFolder(const QString &folder)
{
    if (folder == m_received->folder())
        return;
    m_received->setFolder(folder);
    Q_EMIT downloadFolderChanged();
}

void QuorvelQmlClient::setOffline(bool offline, const QString &reason)
{
    // Both values share offlineChanged(), so a new reason alone must pass this check: after (true,
    // "a"), a call with (true, "b") still notifies.
    if (offline == m_offline && reason == m_offlineReason)
        return;
    m_offline = offline;
    m_offlineReason = reason;
    Q_EMIT offlineChanged();
}

void QuorvelQmlClient::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    // Until componentComplete() has run, the value is only recorded, so "active: false" in a QML
    // declaration keeps start() from being called at load.
    if (m_complete) {
        if (active)
            start();
        else
            stop();
    }
    Q_EMIT activeChanged();
}

void QuorvelQmlClient::componentComplete()
{
    // The QML engine calls this once the initial property values are set, so m_active holds the
    // declared value here.
    m_complete = true;
    if (m_active)
        start();
}

QString QuorvelQmlClient::localPath(const QUrl &file) const
{
    return file.isLocalFile() ? file.toLocalFile() : file.toString();
}

QuorvelRequest *QuorvelQmlClient::handOut(QuorvelRequest *request)
{
    // The engine would otherwise own a parentless object returned from an invokable method, and
    // its garbage collector could delete a request still in progress.
    QQmlEngine::setObjectOwnership(request, QQmlEngine::CppOwnership);
    return request;
}

QuorvelRequest *QuorvelQmlClient::signIn(
    const QString &userId, const QString &signature, int appId, int accountType)
{
    // The order changes here: QML passes the identifier first, so that the two numbers can default
    // to 0.
    return handOut(QuorvelClient::signIn(appId, userId, accountType, signature));
}

QuorvelRequest *QuorvelQmlClient::signOut()
{
    // The qualified name is essential; a plain signOut() would call this method again without end.
    return handOut(QuorvelClient::signOut());
}

QuorvelRequest *QuorvelQmlClient::sendText(const QString &peer, const QString &text)
{
    return handOut(QuorvelClient::sendText(Target::Peer, peer, text));
}

QuorvelRequest *QuorvelQmlClient::sendGroupText(const QString &groupId, const QString &text)
{
    return handOut(QuorvelClient::sendText(Target::Group, groupId, text));
}

QuorvelRequest *QuorvelQmlClient::sendCustom(const QString &peer, const QString &data)
{
    return handOut(QuorvelClient::sendCustom(Target::Peer, peer, data));
}

QuorvelRequest *QuorvelQmlClient::sendGroupCustom(const QString &groupId, const QString &data)
{
    return handOut(QuorvelClient::sendCustom(Target::Group, groupId, data));
}

QuorvelRequest *QuorvelQmlClient::sendFile(const QString &peer, const QUrl &file)
{
    return handOut(QuorvelClient::sendFile(Target::Peer, peer, localPath(file)));
}

QuorvelRequest *QuorvelQmlClient::sendGroupFile(const QString &groupId, const QUrl &file)
{
    return handOut(QuorvelClient::sendFile(Target::Group, groupId, localPath(file)));
}

QuorvelRequest *QuorvelQmlClient::createGroup(const QString &groupId)
{
    return handOut(QuorvelClient::createGroup(groupId));
}

QuorvelRequest *QuorvelQmlClient::joinGroup(const QString &groupId)
{
    return handOut(QuorvelClient::joinGroup(groupId));
}

QuorvelRequest *QuorvelQmlClient::quitGroup(const QString &groupId)
{
    return handOut(QuorvelClient::quitGroup(groupId));
}

QuorvelRequest *QuorvelQmlClient::queryMembers(const QString &groupId)
{
    return handOut(QuorvelClient::queryMembers(groupId));
}
