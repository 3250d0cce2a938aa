// What a request hands the service, copied when the request is made: the host
// destroys its handles and strings as soon as the call returns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace timemu {

struct LoginCall {
    std::string identifier;
    std::string signature;
};

struct LogoutCall {
};

struct SentElement {
    int32_t type = 0;
    std::optional<std::string> content; // text, custom data or file name
    std::string fileBytes;
    bool fileReadable = true;
};

struct SendCall {
    bool valid = false; // conversation, message and elements were live handles
    int32_t conversationType = 0;
    std::string peer;
    std::vector<SentElement> elements;
};

struct CreateGroupCall {
    bool valid = false; // the info was a live handle
    std::string id;
};

struct JoinGroupCall {
    std::string id;
};

struct QuitGroupCall {
    std::string id;
};

struct MemberListCall {
    std::string id;
};

struct DownloadCall {
    bool fileElement = false; // the bytes travel in the request itself
    std::string fileName;
};

using ServiceCall = std::variant<LogoutCall, LoginCall, SendCall, CreateGroupCall, JoinGroupCall,
    QuitGroupCall, MemberListCall, DownloadCall>;

} // namespace timemu
