// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The member list's completion record: its own success function, which puts
// the members' identifiers into the result object as "ids".
#pragma once

#include <tim.h>

#include <cstdint>

namespace quorvel {

void onMemberList(TIMGroupMemberHandle *members, uint32_t count, void *userData);

// One constant record serves every member-list request.
extern const MemberListCallbacks memberListCompletion;

} // namespace quorvel
