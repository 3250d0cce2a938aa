// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "shared_store/shared_message.h"

#include <hiredis/hiredis.h>

#include <charconv>
#include <map>

namespace timemu {

namespace {

// Field names: "peer" (absent: no peer), "type" (the conversation's), "n"
// (the element count), then for element i "t<i>" (its type), "c<i>" (its
// content; absent: none) and "f<i>" (a file's stored file).
std::string indexed(char what, std::size_t index)
{
    // The number is made a string first, so the character is joined to it rather than added: 't'
    // and 12 give "t12".
    return what + std::to_string(index);
}

// Takes the whole text or nothing: from_chars stops at the first character that is no digit, so
// "12x" leaves last short of end and fails, as do an empty text and a number out of range.
bool parseInt(const std::string &text, long long *value)
{
    const char *end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, *value);
    return !text.empty() && error == std::errc() && last == end;
}

} // namespace

RedisArguments messageFields(const Message &message)
{
    // Goes through the other overload, so that a tool's message and a session's have one layout.
    Delivery delivery {message.peer, message.conversationType, {}};
    for (const Element &element : message.elements)
        delivery.elements.push_back({element.type, element.content, nullptr, {}});
    return messageFields(delivery);
}

RedisArguments messageFields(const Delivery &message)
{
    RedisArguments fields;
    // A peer that is set but empty is still written, so that it reads back as empty and not as
    // absent; contents below go the same way.
    if (message.peer) {
        fields.push_back("peer");
        fields.push_back(*message.peer);
    }
    fields.push_back("type");
    fields.push_back(std::to_string(message.conversationType));
    fields.push_back("n");
    fields.push_back(std::to_string(message.elements.size()));
    for (std::size_t i = 0; i < message.elements.size(); ++i) {
        const DeliveredElement &element = message.elements[i];
        fields.push_back(indexed('t', i));
        fields.push_back(std::to_string(element.type));
        if (element.content) {
            fields.push_back(indexed('c', i));
            fields.push_back(*element.content);
        }
        // Here an empty string itself means no stored file.
        if (!element.storedFile.empty()) {
            fields.push_back(indexed('f', i));
            fields.push_back(element.storedFile);
        }
    }
    return fields;
}

std::optional<Delivery> messageOfFields(const redisReply *fields)
{
    if (!fields || fields->type != REDIS_REPLY_ARRAY || fields->elements % 2 != 0)
        return std::nullopt;
    // Read into a map first, so the order of the fields does not matter, unknown ones are ignored
    // and the last of a repeated name counts.
    std::map<std::string, std::string> values;
    for (std::size_t i = 0; i + 1 < fields->elements; i += 2)
        values[stringOf(fields->element[i])] = stringOf(fields->element[i + 1]);
    long long type = 0;
    long long count = 0;
    // Operator [] makes an empty string for a missing name, which parseInt refuses, so "type" and
    // "n" are both required.
    if (!parseInt(values["type"], &type) || !parseInt(values["n"], &count) || count < 0)
        return std::nullopt;
    Delivery message;
    message.conversationType = static_cast<int32_t>(type);
    if (auto peer = values.find("peer"); peer != values.end())
        message.peer = peer->second;
    for (long long i = 0; i < count; ++i) {
        DeliveredElement element;
        long long elementType = 0;
        // A count larger than the elements present ends here: with "n" 3 but only "t0" and "t1",
        // the lookup of "t2" fails and the whole entry is refused, not cut short.
        if (!parseInt(values[indexed('t', i)], &elementType))
            return std::nullopt;
        element.type = static_cast<int32_t>(elementType);
        if (auto content = values.find(indexed('c', i)); content != values.end())
            element.content = content->second;
        if (auto stored = values.find(indexed('f', i)); stored != values.end())
            element.storedFile = stored->second;
        message.elements.push_back(std::move(element));
    }
    return message;
}

} // namespace timemu
