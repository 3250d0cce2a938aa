// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// quorvel-emulator send FROM TO TEXT and gsend FROM GROUP TEXT: a text from
// any user, delivered as if that user had sent it.
#include "command/service_actions.h"
#include "command/subcommands.h"
#include "shared_store/shared_message.h"
#include "shared_store/shared_routes.h"
#include "shared_store/shared_scripts.h"

#include <hiredis/hiredis.h>

namespace timemu::command {

namespace {

// The peer names the conversation as the receiver sees it: the route's peer for a direct text, the
// group for a group text.
Message textMessage(const std::string &peer, int32_t conversationType, const std::string &text)
{
    Message message;
    message.peer = peer;
    message.conversationType = conversationType;
    message.elements.push_back({kElemText, text, {}});
    return message;
}

void checkIdentifier(const std::string &id, const char *what)
{
    if (id.empty())
        throw usageError(std::string(what) + " must not be empty");
}

std::string quoted(const std::string &text)
{
    return '"' + text + '"';
}

} // namespace

void sendText(
    const CommandLine &line, const std::string &from, const std::string &to, const std::string &text)
{
    checkIdentifier(from, "FROM");
    checkIdentifier(to, "TO");
    ServiceClient client(line);
    const PeerRoute route = peerRoute(from, to);
    client.deliver(route.receiver, messageFields(textMessage(route.peer, kCnvC2C, text)));
}

void sendGroupText(
    const CommandLine &line, const std::string &from, const std::string &group, const std::string &text)
{
    checkIdentifier(from, "FROM");
    checkIdentifier(group, "GROUP");
    ServiceClient client(line);
    const RedisReply reply = client.script(
        scripts::kGroupMembers, {client.keys().group(group), client.keys().members(group)}, {from});
    if (reply->type != REDIS_REPLY_ARRAY || reply->elements == 0)
        throw CommandError(kExitFailed, "the service gave an odd reply for the group " + quoted(group));
    switch (integerOf(reply->element[0])) {
    case 0:
        break;
    case kCodeNoSuchGroup:
        throw CommandError(kExitFailed, "no such group " + quoted(group), Cause::NotFound);
    case kCodeNotMember:
        throw CommandError(
            kExitFailed, quoted(from) + " is not a member of " + quoted(group), Cause::Conflict);
    default:
        throw CommandError(kExitFailed, "the service refused the message to " + quoted(group));
    }
    const RedisArguments fields = messageFields(textMessage(group, kCnvGroup, text));
    for (const std::string_view receiver : groupReceivers(from, stringViewsOf(reply.get(), 1)))
        client.deliver(std::string(receiver), fields);
}

int runSend(const CommandLine &line)
{
    sendText(line, line.words[1], line.words[2], line.words[3]);
    return 0;
}

int runGroupSend(const CommandLine &line)
{
    sendGroupText(line, line.words[1], line.words[2], line.words[3]);
    return 0;
}

} // namespace timemu::command
