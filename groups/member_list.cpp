// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "member_list.h"

#include "request_kinds.h"
#include "result_reporting.h"
#include "sdk_text.h"
#include <quorvel/quorvel.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <array>

namespace quorvel {

namespace {

constexpr uint32_t kMemberIdCapacity = 100;

} // namespace

void onMemberList(TIMGroupMemberHandle *members, uint32_t count, void *)
{
    // A member whose identifier cannot be read stands as an empty string,
    // not as the one before it.
    std::array<char, kMemberIdCapacity> buffer;
    QJsonArray ids;
    for (uint32_t i = 0; i < count; ++i)
        ids.append(readSdkText(&GetGroupMemberID, members[i], buffer.data(), kMemberIdCapacity));

    QJsonObject result;
    result.insert(QStringLiteral("Success"), true);
    result.insert(QStringLiteral("RequstType"), kindName<kKindMemberList>());
    result.insert(QStringLiteral("ErrorCode"), 0);
    result.insert(QStringLiteral("ids"), ids);
    Q_EMIT Quorvel::getInstance()->sigResult(result);
}

const MemberListCallbacks memberListCompletion {&onMemberList, &genericError<kKindMemberList>, nullptr};

} // namespace quorvel
