// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// What a request hands the service, copied when the request is made: the host
// destroys its handles and strings as soon as the call returns. Files are not
// copied: they are held open, to be read when first needed.
#pragma once

#include "service/file_content.h"
#include "service/request_operations.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace timemu {

// Each call names the operation that starts it.
struct LoginCall {
    static constexpr const char *kOperation = operations::kLogin;
    std::string identifier;
    std::string signature;
};

struct LogoutCall {
    static constexpr const char *kOperation = operations::kLogout;
};

struct SentElement {
    int32_t type = 0;
    std::optional<std::string> content; // text, custom data or file name
    // A file element's file (null when fileError says why not); its bytes
    // can be had on an emulator thread with load(), as a back end that
    // stores them elsewhere needs.
    std::shared_ptr<FileContent> file;
    int32_t fileError = 0;
};

struct SendCall {
    static constexpr const char *kOperation = operations::kSend;
    bool valid = false; // conversation, message and elements were live handles
    int32_t conversationType = 0;
    std::string peer;
    std::vector<SentElement> elements;
};

struct CreateGroupCall {
    static constexpr const char *kOperation = operations::kCreateGroup;
    bool valid = false; // the info was a live handle
    std::string id;
};

// A call about one group by its identifier; a type for each operation.
template <const char *Operation>
struct GroupCall {
    static constexpr const char *kOperation = Operation;
    std::string id;
};
using JoinGroupCall = GroupCall<operations::kJoinGroup>;
using QuitGroupCall = GroupCall<operations::kQuitGroup>;
using MemberListCall = GroupCall<operations::kMemberList>;

struct DownloadCall {
    static constexpr const char *kOperation = operations::kDownload;
    bool fileElement = false; // the bytes travel in the request itself
    std::string fileName;
    std::string storedFile; // on the shared service: the stored file to fetch
};

// A message as the service delivers it to the logged-in user; its files are
// the sent ones, shared, not copied.
struct DeliveredElement {
    int32_t type = 0;
    std::optional<std::string> content;
    std::shared_ptr<FileContent> file; // what a download yields; null: no bytes
    std::string storedFile; // on the shared service: what a download fetches
};

struct Delivery {
    std::optional<std::string> peer;
    int32_t conversationType = 0;
    std::vector<DeliveredElement> elements;
    // A scripted peer's answer waits this much beyond the service delay.
    std::chrono::milliseconds after {};
};

using ServiceCall = std::variant<LogoutCall, LoginCall, SendCall, CreateGroupCall, JoinGroupCall,
    QuitGroupCall, MemberListCall, DownloadCall>;

// The operation that started the call.
inline const char *operationOf(const ServiceCall &call)
{
    return std::visit([](const auto &c) { return std::decay_t<decltype(c)>::kOperation; }, call);
}

} // namespace timemu
