// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include <quorvel/quorvel.h>
#include <quorvel/quorvel_client.h>

#include <QJsonArray>
#include <QJsonObject>

#include <limits>
#include <utility>

namespace {

// int in Qt 5, qsizetype in Qt 6.
using ByteCount = decltype(QByteArray().size());

QuorvelRequest::Kind byTarget(
    QuorvelClient::Target target, QuorvelRequest::Kind peer, QuorvelRequest::Kind group)
{
    return target == QuorvelClient::Target::Peer ? peer : group;
}

} // namespace

QuorvelClient::QuorvelClient(QObject *parent)
    : QObject(parent)
    , m_facade(Quorvel::getInstance())
{
    // The facade emits on the SDK's threads. Queued connections bring every
    // signal to this thread, also when the SDK calls back on it, so that a
    // slot never runs inside a call into the facade.
    connect(m_facade, &Quorvel::sigResult, this, &QuorvelClient::onResult, Qt::QueuedConnection);
    connect(
        m_facade, &Quorvel::sigRecMsg, this,
        [this](const QString &peer, const QString &text) {
            if (m_beforeMessage)
                m_beforeMessage();
            QMetaObject::invokeMethod(
                this, [this, peer, text] { Q_EMIT messageReceived(peer, text); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    // The reason is read here, before a later notice can replace it.
    connect(
        m_facade, &Quorvel::sigKickOffline, this,
        [this] {
            const QString reason = m_offlineReason ? m_offlineReason() : QString();
            QMetaObject::invokeMethod(
                this,
                [this, reason] {
                    setSession(m_userId, false);
                    Q_EMIT forcedOffline(reason);
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    // The bytes belong to the SDK and are valid only during the emission:
    // copy them on the SDK's thread, do everything else on this one.
    connect(
        m_facade, &Quorvel::sigRecFile, this,
        [this](const QString &fileName, const char *buf, uint32_t len) {
            if (qint64(len) > qint64(std::numeric_limits<ByteCount>::max())) {
                QMetaObject::invokeMethod(
                    this, [this, fileName, len] { Q_EMIT fileTooLarge(fileName, len); },
                    Qt::QueuedConnection);
                return;
            }
            const QByteArray bytes(buf, ByteCount(len));
            QMetaObject::invokeMethod(
                this, [this, fileName, bytes] { Q_EMIT fileReceived(fileName, bytes); },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

QuorvelClient::~QuorvelClient()
{
    // After TIMUninit no SDK thread runs the direct connections above any
    // more; the outcomes it reports now are queued to this object and
    // dropped with it, so the requests still waiting finish here.
    stop();
    const auto pending = std::exchange(m_pending, {});
    for (const QQueue<QPointer<QuorvelRequest>> &queue : pending) {
        for (const QPointer<QuorvelRequest> &request : queue) {
            if (request)
                finish(request, false, QuorvelRequest::Abandoned, {});
        }
    }
}

void QuorvelClient::setBeforeMessage(std::function<void()> hook)
{
    m_beforeMessage = std::move(hook);
}

void QuorvelClient::setOfflineReason(std::function<QString()> reason)
{
    m_offlineReason = std::move(reason);
}

void QuorvelClient::start()
{
    m_facade->initIM();
    m_started = true;
}

void QuorvelClient::stop()
{
    if (!m_started)
        return;
    m_started = false;
    m_facade->uninitIM();
}

QuorvelRequest *QuorvelClient::signIn(
    int32_t appId, const QString &userId, int32_t accountType, const QString &signature)
{
    QuorvelRequest *request = track(QuorvelRequest::Kind::SignIn, userId);
    m_facade->login(appId, userId, accountType, signature);
    return request;
}

QuorvelRequest *QuorvelClient::signOut()
{
    QuorvelRequest *request = track(QuorvelRequest::Kind::SignOut, QString());
    m_facade->logout();
    return request;
}

QuorvelRequest *QuorvelClient::sendText(Target target, const QString &id, const QString &text)
{
    QuorvelRequest *request
        = track(byTarget(target, QuorvelRequest::Kind::PeerText, QuorvelRequest::Kind::GroupText), id);
    if (target == Target::Peer)
        m_facade->sendC2CMsg(id, text);
    else
        m_facade->sendC2GMsg(id, text);
    return request;
}

QuorvelRequest *QuorvelClient::sendCustom(Target target, const QString &id, const QString &data)
{
    QuorvelRequest *request
        = track(byTarget(target, QuorvelRequest::Kind::PeerCustom, QuorvelRequest::Kind::GroupCustom), id);
    if (target == Target::Peer)
        m_facade->sendCustomC2CMsg(id, data);
    else
        m_facade->sendCustomC2GMsg(id, data);
    return request;
}

QuorvelRequest *QuorvelClient::sendFile(Target target, const QString &id, const QString &path)
{
    QuorvelRequest *request
        = track(byTarget(target, QuorvelRequest::Kind::PeerFile, QuorvelRequest::Kind::GroupFile), id);
    if (target == Target::Peer)
        m_facade->sendC2CFile(id, path);
    else
        m_facade->sendC2GFile(id, path);
    return request;
}

QuorvelRequest *QuorvelClient::createGroup(const QString &groupId)
{
    QuorvelRequest *request = track(QuorvelRequest::Kind::CreateGroup, groupId);
    m_facade->createGroup(groupId);
    return request;
}

QuorvelRequest *QuorvelClient::joinGroup(const QString &groupId)
{
    QuorvelRequest *request = track(QuorvelRequest::Kind::JoinGroup, groupId);
    m_facade->joinGroup(groupId);
    return request;
}

QuorvelRequest *QuorvelClient::quitGroup(const QString &groupId)
{
    QuorvelRequest *request = track(QuorvelRequest::Kind::QuitGroup, groupId);
    m_facade->quitGroup(groupId);
    return request;
}

QuorvelRequest *QuorvelClient::queryMembers(const QString &groupId)
{
    QuorvelRequest *request = track(QuorvelRequest::Kind::MemberList, groupId);
    m_facade->queryGroupMemberList(groupId);
    return request;
}

QuorvelRequest *QuorvelClient::track(QuorvelRequest::Kind kind, const QString &target)
{
    auto *request = new QuorvelRequest(kind, target, this);
    m_pending[QuorvelRequest::outcomeType(kind)].enqueue(request);
    return request;
}

void QuorvelClient::setSession(const QString &userId, bool signedIn)
{
    if (userId == m_userId && signedIn == m_signedIn)
        return;
    m_userId = userId;
    m_signedIn = signedIn;
    Q_EMIT signedInChanged();
}

void QuorvelClient::finish(QuorvelRequest *request, bool succeeded, int32_t code, const QStringList &members)
{
    // Whatever its outcome, a sign-out ends the session for the user.
    if (request->kind() == QuorvelRequest::Kind::SignIn && succeeded)
        setSession(request->target(), true);
    else if (request->kind() == QuorvelRequest::Kind::SignOut)
        setSession(QString(), false);
    request->finish(succeeded, code, members);
    Q_EMIT requestFinished(request);
    request->deleteLater();
}

void QuorvelClient::onResult(const QJsonObject &result)
{
    const QString type = result.value(QLatin1String("RequstType")).toString();
    const bool succeeded = result.value(QLatin1String("Success")).toBool();
    const auto code = int32_t(result.value(QLatin1String("ErrorCode")).toInt());
    if (type == QuorvelRequest::outcomeType(QuorvelRequest::Kind::Download)) {
        Q_EMIT fileDownloadFailed(code);
        return;
    }

    // The result object names the request's kind and nothing else, so two
    // requests of one kind cannot be told apart: an outcome goes to the
    // oldest pending request of its kind. That is exact while the SDK
    // reports the outcomes of one kind in the order of their requests, as
    // the emulator's service does; outcomes of different kinds may come in
    // any order. A "C2C" outcome may belong to a text or to custom data
    // alike, since the two share the kind.
    QQueue<QPointer<QuorvelRequest>> &pending = m_pending[type];
    if (pending.isEmpty())
        return; // an outcome of a request made before this client existed
    const QPointer<QuorvelRequest> request = pending.dequeue();
    if (!request)
        return;
    QStringList members;
    for (const QJsonValue &id : result.value(QLatin1String("ids")).toArray())
        members.append(id.toString());
    finish(request, succeeded, code, members);
}
