// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The request kinds that "RequstType" names in a result object.
#pragma once

namespace quorvel {

inline constexpr char kKindLogin[] = "Login";
inline constexpr char kKindLogout[] = "Logout";
inline constexpr char kKindC2C[] = "C2C";
inline constexpr char kKindC2G[] = "C2G";
inline constexpr char kKindC2CFile[] = "C2CFile";
inline constexpr char kKindC2GFile[] = "C2GFile";
inline constexpr char kKindCreateGroup[] = "CreateGroup";
inline constexpr char kKindJoinGroup[] = "JoinGroup";
inline constexpr char kKindQuitGroup[] = "QuitGroup";
inline constexpr char kKindMemberList[] = "MemberList";
inline constexpr char kKindReceiveFile[] = "ReceiveFile";

} // namespace quorvel
