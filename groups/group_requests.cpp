// The facade's group requests. Every identifier goes to the SDK as UTF-8, so
// that a group is named by the same bytes whichever request names it.
#include "quorvel.h"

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
    TIMCreateGroupV2(info, &genericCompletion<kKindCreateGroup>);
    DestroyNewGroupInfoHandle(info);
}

void Quorvel::joinGroup(QString groupId)
{
    TIMApplyJoinGroup(groupId.toUtf8().constData(), "hello", &genericCompletion<kKindJoinGroup>);
}

void Quorvel::quitGroup(QString groupId)
{
    TIMQuitGroup(groupId.toUtf8().constData(), &genericCompletion<kKindQuitGroup>);
}

void Quorvel::queryGroupMemberList(QString groupId)
{
    TIMGetGroupMembers(groupId.toUtf8().constData(), &memberListCompletion);
}
