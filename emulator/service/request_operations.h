// The SDK operations that start a request, by the names that the journal,
// the faults and the latency settings use.
#pragma once

#include <array>
#include <string>

namespace timemu {

constexpr std::array<const char *, 8> kRequestOperations {"TIMLogin", "TIMLogout", "SendMsg",
    "TIMCreateGroupV2", "TIMApplyJoinGroup", "TIMQuitGroup", "TIMGetGroupMembers", "GetFileFromFileElem"};

// True for the operations that start a request ("TIMLogin", "SendMsg", ...).
bool isRequestOperation(const std::string &operation);

} // namespace timemu
