// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "quorvel_request.h"

QuorvelRequest::QuorvelRequest(QString kind, QString target, QObject *parent)
    : QObject(parent)
    , m_kind(std::move(kind))
    , m_target(std::move(target))
{ }

// The outcome is stored before the signal goes out, because a directly connected slot reads it
// through the getters while finished() is still being emitted.
void QuorvelRequest::finish(bool succeeded, int32_t errorCode, QStringList members)
{
    m_succeeded = succeeded;
    m_errorCode = errorCode;
    m_members = std::move(members);
    Q_EMIT finished();
}
