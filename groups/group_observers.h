// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The group observer functions, registered only by setGroupCallBack.
#pragma once

#include <tim.h>

namespace quorvel {

void onMemberJoin(const char *groupId, const char **memberIds, uint32_t count);
void onMemberQuit(const char *groupId, const char **memberIds, uint32_t count);
void onMemberUpdate(const char *groupId, const char **memberIds, uint32_t count);
void onGroupAdd(const char *groupId);
void onGroupDelete(const char *groupId);
void onGroupUpdate(const char *groupId);

} // namespace quorvel
