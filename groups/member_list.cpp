#include "member_list.h"

#include "quorvel.h"
#include "request_kinds.h"
#include "result_reporting.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <array>

namespace quorvel {

namespace {

constexpr uint32_t kMemberIdCapacity = 100;

// A read that fails leaves the buffer as it was, so it is emptied first:
// such a member stands as an empty string, not as the previous one.
QString readMemberId(TIMGroupMemberHandle member, std::array<char, kMemberIdCapacity> &buffer)
{
    buffer.fill('\0');
    uint32_t length = kMemberIdCapacity;
    GetGroupMemberID(member, buffer.data(), &length);
    return QString::fromUtf8(buffer.data(), static_cast<int>(qstrnlen(buffer.data(), kMemberIdCapacity)));
}

} // namespace

void onMemberList(TIMGroupMemberHandle *members, uint32_t count, void *)
{
    std::array<char, kMemberIdCapacity> buffer;
    QJsonArray ids;
    for (uint32_t i = 0; i < count; ++i)
        ids.append(readMemberId(members[i], buffer));

    QJsonObject result;
    result.insert(QStringLiteral("Success"), true);
    result.insert(QStringLiteral("RequstType"), kindName<kKindMemberList>());
    result.insert(QStringLiteral("ErrorCode"), 0);
    result.insert(QStringLiteral("ids"), ids);
    Q_EMIT Quorvel::getInstance()->sigResult(result);
}

const MemberListCallbacks memberListCompletion {&onMemberList, &genericError<kKindMemberList>, nullptr};

} // namespace quorvel
