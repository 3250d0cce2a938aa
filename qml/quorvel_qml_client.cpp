// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "quorvel_qml_client.h"

#include <QQmlEngine>

namespace {

QString localPath(const QUrl &file)
{
    return file.isLocalFile() ? file.toLocalFile() : file.toString();
}

} // namespace

QuorvelQmlClient::QuorvelQmlClient(QObject *parent)
    : QuorvelClient(parent)
{
    connect(this, &QuorvelClient::requestFinished, this, &QuorvelQmlClient::onRequestFinished);
    connect(this, &QuorvelClient::forcedOffline, this, &QuorvelQmlClient::onForcedOffline);
}

void QuorvelQmlClient::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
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
    m_complete = true;
    if (m_active)
        start();
}

QuorvelRequest *QuorvelQmlClient::handOut(QuorvelRequest *request)
{
    QQmlEngine::setObjectOwnership(request, QQmlEngine::CppOwnership);
    return request;
}

QuorvelRequest *QuorvelQmlClient::signIn(
    const QString &userId, const QString &signature, int appId, int accountType)
{
    return handOut(QuorvelClient::signIn(appId, userId, accountType, signature));
}

QuorvelRequest *QuorvelQmlClient::signOut()
{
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

void QuorvelQmlClient::onRequestFinished(QuorvelRequest *request)
{
    if (request->kind() == QuorvelRequest::Kind::SignIn && request->succeeded()) {
        m_signedIn = true;
        m_offline = false;
        m_userId = request->target();
        m_offlineReason.clear();
        Q_EMIT sessionChanged();
    } else if (request->kind() == QuorvelRequest::Kind::SignOut) {
        // Whatever the outcome, the session is over for the user.
        m_signedIn = false;
        m_offline = false;
        m_userId.clear();
        Q_EMIT sessionChanged();
    }
}

void QuorvelQmlClient::onForcedOffline(const QString &reason)
{
    if (!m_signedIn)
        return;
    m_signedIn = false;
    m_offline = true;
    m_offlineReason = reason;
    Q_EMIT sessionChanged();
}
