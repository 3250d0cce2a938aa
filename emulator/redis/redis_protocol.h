// Commands in Redis's own protocol (RESP), formatted by the caller, so that a
// part that many commands share (a message's fields) is formatted once.
#pragma once

#include "redis/redis_connection.h"

#include <string>
#include <string_view>

namespace timemu {

// "*COUNT\r\n": a command of count arguments follows.
void appendCommandHeader(std::string *out, std::size_t count);
// "$LENGTH\r\nBYTES\r\n": one argument.
void appendArgument(std::string *out, std::string_view bytes);
// The whole command.
std::string formattedCommand(const RedisArguments &arguments);

} // namespace timemu
