// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include <quorvel/quorvel_request.h>

#include <QCoreApplication>

namespace {

struct KindEntry {
    QuorvelRequest::Kind kind;
    const char *outcomeType;
    const char *description;
};

// The one table of the kinds: the client matches outcomes by these types.
constexpr KindEntry kKinds[] = {
    {QuorvelRequest::Kind::SignIn, "Login", QT_TRANSLATE_NOOP("QuorvelRequest", "sign-in")},
    {QuorvelRequest::Kind::SignOut, "Logout", QT_TRANSLATE_NOOP("QuorvelRequest", "sign-out")},
    {QuorvelRequest::Kind::PeerText, "C2C", QT_TRANSLATE_NOOP("QuorvelRequest", "text to a peer")},
    {QuorvelRequest::Kind::PeerCustom, "C2C",
        QT_TRANSLATE_NOOP("QuorvelRequest", "custom message to a peer")},
    {QuorvelRequest::Kind::GroupText, "C2G", QT_TRANSLATE_NOOP("QuorvelRequest", "text to a group")},
    {QuorvelRequest::Kind::GroupCustom, "C2G",
        QT_TRANSLATE_NOOP("QuorvelRequest", "custom message to a group")},
    {QuorvelRequest::Kind::PeerFile, "C2CFile", QT_TRANSLATE_NOOP("QuorvelRequest", "file to a peer")},
    {QuorvelRequest::Kind::GroupFile, "C2GFile", QT_TRANSLATE_NOOP("QuorvelRequest", "file to a group")},
    {QuorvelRequest::Kind::CreateGroup, "CreateGroup", QT_TRANSLATE_NOOP("QuorvelRequest", "group creation")},
    {QuorvelRequest::Kind::JoinGroup, "JoinGroup", QT_TRANSLATE_NOOP("QuorvelRequest", "joining a group")},
    {QuorvelRequest::Kind::QuitGroup, "QuitGroup", QT_TRANSLATE_NOOP("QuorvelRequest", "leaving a group")},
    {QuorvelRequest::Kind::MemberList, "MemberList", QT_TRANSLATE_NOOP("QuorvelRequest", "member list")},
    {QuorvelRequest::Kind::Download, "ReceiveFile",
        QT_TRANSLATE_NOOP("QuorvelRequest", "download of a received file")},
};

struct CodeEntry {
    int32_t code;
    const char *meaning;
};

// The emulator's codes mean what its own table says; a test holds the two alike.
constexpr CodeEntry kCodes[] = {
    {QuorvelRequest::Abandoned, QT_TRANSLATE_NOOP("QuorvelRequest", "client destroyed before the outcome")},
    {QuorvelRequest::ShutDown, QT_TRANSLATE_NOOP("QuorvelRequest", "SDK shut down")},
    {QuorvelRequest::Reset, QT_TRANSLATE_NOOP("QuorvelRequest", "emulator reset")},
    {QuorvelRequest::NotLoggedIn, QT_TRANSLATE_NOOP("QuorvelRequest", "not logged in")},
    {QuorvelRequest::BadCredentials,
        QT_TRANSLATE_NOOP("QuorvelRequest", "identifier and signature must not be empty")},
    {QuorvelRequest::EmptyIdentifier, QT_TRANSLATE_NOOP("QuorvelRequest", "empty identifier")},
    {QuorvelRequest::InvalidRequest, QT_TRANSLATE_NOOP("QuorvelRequest", "invalid request")},
    {QuorvelRequest::EmptyMessage, QT_TRANSLATE_NOOP("QuorvelRequest", "message has no elements")},
    {QuorvelRequest::FileUnreadable, QT_TRANSLATE_NOOP("QuorvelRequest", "cannot read file")},
    {QuorvelRequest::NoSuchGroup, QT_TRANSLATE_NOOP("QuorvelRequest", "no such group")},
    {QuorvelRequest::GroupExists, QT_TRANSLATE_NOOP("QuorvelRequest", "group already exists")},
    {QuorvelRequest::AlreadyMember, QT_TRANSLATE_NOOP("QuorvelRequest", "already a member")},
    {QuorvelRequest::NotMember, QT_TRANSLATE_NOOP("QuorvelRequest", "not a member")},
    {QuorvelRequest::FileChanged, QT_TRANSLATE_NOOP("QuorvelRequest", "file changed after it was sent")},
    {QuorvelRequest::FileTooLong, QT_TRANSLATE_NOOP("QuorvelRequest", "file too long to download")},
    {QuorvelRequest::ServiceUnavailable, QT_TRANSLATE_NOOP("QuorvelRequest", "service unavailable")},
    {QuorvelRequest::FileTooLarge, QT_TRANSLATE_NOOP("QuorvelRequest", "file too large")},
    {QuorvelRequest::FileExpired, QT_TRANSLATE_NOOP("QuorvelRequest", "file expired")},
    {QuorvelRequest::BadSignature, QT_TRANSLATE_NOOP("QuorvelRequest", "bad signature")},
    {QuorvelRequest::SignatureExpired, QT_TRANSLATE_NOOP("QuorvelRequest", "signature expired")},
};

const KindEntry &entryOf(QuorvelRequest::Kind kind)
{
    for (const KindEntry &entry : kKinds) {
        if (entry.kind == kind)
            return entry;
    }
    Q_UNREACHABLE();
}

} // namespace

QuorvelRequest::QuorvelRequest(Kind kind, QString target, QObject *parent)
    : QObject(parent)
    , m_kind(kind)
    , m_target(std::move(target))
{ }

QString QuorvelRequest::description() const
{
    return describeCode(m_code);
}

QString QuorvelRequest::outcomeType(Kind kind)
{
    return QString::fromLatin1(entryOf(kind).outcomeType);
}

QString QuorvelRequest::describeKind(Kind kind)
{
    return QCoreApplication::translate("QuorvelRequest", entryOf(kind).description);
}

QString QuorvelRequest::codeMeaning(int code)
{
    for (const CodeEntry &entry : kCodes) {
        if (entry.code == code)
            return QCoreApplication::translate("QuorvelRequest", entry.meaning);
    }
    return QString();
}

QString QuorvelRequest::describeCode(int code)
{
    const QString meaning = codeMeaning(code);
    return meaning.isEmpty() ? tr("code %1").arg(code) : tr("code %1: %2").arg(code).arg(meaning);
}

void QuorvelRequest::finish(bool succeeded, int32_t code, QStringList members)
{
    if (m_finished)
        return;
    m_finished = true;
    m_succeeded = succeeded;
    m_code = code;
    m_members = std::move(members);
    Q_EMIT finished();
}
