// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The SDK operations that start a request, by the names that the journal,
// the events, the faults and the latency settings use. Each name is spelled
// here alone, so that a misspelt one cannot leave an operation without its
// faults or latency.
#pragma once

#include <array>
#include <string>

namespace timemu::operations {

inline constexpr char kLogin[] = "TIMLogin";
inline constexpr char kLogout[] = "TIMLogout";
inline constexpr char kSend[] = "SendMsg";
inline constexpr char kCreateGroup[] = "TIMCreateGroupV2";
inline constexpr char kJoinGroup[] = "TIMApplyJoinGroup";
inline constexpr char kQuitGroup[] = "TIMQuitGroup";
inline constexpr char kMemberList[] = "TIMGetGroupMembers";
inline constexpr char kDownload[] = "GetFileFromFileElem";

} // namespace timemu::operations

namespace timemu {

inline constexpr std::array<const char *, 8> kRequestOperations {operations::kLogin, operations::kLogout,
    operations::kSend, operations::kCreateGroup, operations::kJoinGroup, operations::kQuitGroup,
    operations::kMemberList, operations::kDownload};

// True for the operations that start a request ("TIMLogin", "SendMsg", ...).
bool isRequestOperation(const std::string &operation);
// Their names, as people read a list of them: "TIMLogin, TIMLogout, ...".
std::string requestOperationList();

} // namespace timemu
