// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "group_observers.h"

#include "logging.h"
#include <quorvel/quorvel.h>

#include <QString>
#include <QStringList>

namespace quorvel {

namespace {

// The SDK may pass null for any text; it counts as the empty text.
const char *plainText(const char *text)
{
    return text ? text : "";
}

// Copies the bytes into a QString of its own, so the result no longer depends on the SDK's buffer;
// malformed UTF-8 becomes U+FFFD.
QString decoded(const char *text)
{
    return QString::fromUtf8(plainText(text));
}

// Names only the first member, and reads none when there are none.
void writeMemberLine(const char *label, const char *groupId, const char **memberIds, uint32_t count)
{
    // With debug output off for the category, qCDebug skips its operands, so no identifier is
    // decoded for the log.
    if (count == 0)
        qCDebug(lcQuorvel) << label << plainText(groupId) << count << "==";
    else
        qCDebug(lcQuorvel) << label << plainText(groupId) << count << "==" << decoded(memberIds[0]);
}

// Keeps order, duplicates and positions: a null entry stays as an empty string, so {"a", null,
// "b"} with count 3 gives "a", "", "b". A count of 0 gives an empty list without reading
// memberIds.
QStringList decodedList(const char **memberIds, uint32_t count)
{
    QStringList ids;
    ids.reserve(static_cast<int>(count));
    for (uint32_t i = 0; i < count; ++i)
        ids.append(decoded(memberIds[i]));
    return ids;
}

void writeGroupLine(const char *label, const char *groupId)
{
    qCDebug(lcQuorvel) << label << plainText(groupId);
}

} // namespace

void onMemberJoin(const char *groupId, const char **memberIds, uint32_t count)
{
    writeMemberLine("MemberJoin! callback:%x", groupId, memberIds, count);
    // Both arguments own their text, so a slot on a queued connection can still use them after
    // this callback has returned.
    Q_EMIT Quorvel::getInstance()->sigJoinGroup(decoded(groupId), decodedList(memberIds, count));
}

void onMemberQuit(const char *groupId, const char **memberIds, uint32_t count)
{
    writeMemberLine("MemberQuit! callback:%x", groupId, memberIds, count);
    Q_EMIT Quorvel::getInstance()->sigQuitGroup(decoded(groupId), decodedList(memberIds, count));
}

// Unlike joining and quitting, an update emits no signal; its only effect is the log line.
void onMemberUpdate(const char *groupId, const char **memberIds, uint32_t count)
{
    writeMemberLine("MemberUpdate! callback:%x", groupId, memberIds, count);
}

// Like the deletion and update observers below, it only logs the group and emits nothing.
void onGroupAdd(const char *groupId)
{
    writeGroupLine("GroupAdd! callback:%x", groupId);
}

void onGroupDelete(const char *groupId)
{
    writeGroupLine("GroupDelete! callback:%x", groupId);
}

void onGroupUpdate(const char *groupId)
{
    writeGroupLine("GroupUpdate! callback:%x", groupId);
}

} // namespace quorvel
