// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The facade's group requests. Every identifier goes to the SDK as UTF-8, so
// that a group is named by the same bytes whichever request names it.
#include <quorvel/quorvel.h>

#include "member_list.h"
#include "request_kinds.h"
#include "result_reporting.h"

#include <tim.h>

#include <QByteArray>

using namespace quorvel;

void Quorvel::createGroup(QString groupId)
{
    const QByteArray id = groupId.toUtf8();
    TIMNewGroupInfoHandle info = CreateNewGroupInfoHandle();
    SetNewGroupInfoId(info, id.constData());
    SetNewGroupInfoGroupName(info, id.constData(), static_cast<uint32_t>(id.size()));
    SetNewGroupInfoGroupType(info, "ChatRoom");
    const auto &completion = genericCompletion<kKindCreateGroup>;
    const int status = TIMCreateGroupV2(info, &completion);
    DestroyNewGroupInfoHandle(info);
    reportIfRefused(status, completion);
}

void Quorvel::joinGroup(QString groupId)
{
    const auto &completion = genericCompletion<kKindJoinGroup>;
    reportIfRefused(TIMApplyJoinGroup(groupId.toUtf8().constData(), "hello", &completion), completion);
}

void Quorvel::quitGroup(QString groupId)
{
    const auto &completion = genericCompletion<kKindQuitGroup>;
    reportIfRefused(TIMQuitGroup(groupId.toUtf8().constData(), &completion), completion);
}

void Quorvel::queryGroupMemberList(QString groupId)
{
    reportIfRefused(
        TIMGetGroupMembers(groupId.toUtf8().constData(), &memberListCompletion), memberListCompletion);
}
