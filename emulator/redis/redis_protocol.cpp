/*
 * Writes commands in Redis's wire format onto the caller's string: the argument count, then each
 * argument behind its length in bytes, so that an argument may hold line ends or zero bytes.
 */
#include "redis/redis_protocol.h"

#include <charconv>

namespace timemu {

namespace {

void appendLine(std::string *out, char kind, std::size_t number)
{
    // Room for the 20 digits of the largest 64-bit size.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, number);
    out->push_back(kind);
    out->append(digits, result.ptr);
    out->append("\r\n", 2);
}

} // namespace

void appendCommandHeader(std::string *out, std::size_t count)
{
    appendLine(out, '*', count);
}

void appendArgument(std::string *out, std::string_view bytes)
{
    appendLine(out, '$', bytes.size());
    out->append(bytes.data(), bytes.size());
    out->append("\r\n", 2);
}

std::string formattedCommand(const RedisArguments &arguments)
{
    // Only an estimate, to spare reallocations.
    std::size_t size = 16;
    for (const std::string &argument : arguments)
        size += argument.size() + 16;
    std::string out;
    out.reserve(size);
    appendCommandHeader(&out, arguments.size());
    for (const std::string &argument : arguments)
        appendArgument(&out, argument);
    return out;
}

} // namespace timemu
