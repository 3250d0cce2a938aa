// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "shared/redis_notices.h"

#include "service/emulator_variables.h"
#include "service/warning.h"
#include <tim_emulator.h>

namespace timemu {

// Gives the rest of a sentence whose subject warnOfRedis puts in front, so each text starts with a
// verb and no space. What notice.detail holds depends on the kind: a refusal's text, a policy, a
// command or a number; some kinds do not use it.
std::string describeRedisNotice(const RedisNotice &notice)
{
    const std::string code = std::to_string(kCodeServiceUnavailable);
    // There is no default, so a compiler can warn of a kind left out; a value outside the
    // enumerators gets the empty string at the end.
    switch (notice.kind) {
    case RedisNoticeKind::Unreachable:
        return "is unreachable; requests fail with " + code;
    case RedisNoticeKind::Back:
        return "is back";
    case RedisNoticeKind::AuthenticationRefused:
        return "refused authentication (" + notice.detail + ")";
    case RedisNoticeKind::DatabaseRefused:
        return "refused the database (" + notice.detail + ")";
    case RedisNoticeKind::TimeRefused:
        return "refused TIME (" + notice.detail + ")";
    // A detail of "allkeys-lru" reads "may evict keys (maxmemory-policy allkeys-lru)". The
    // variable's name comes from variableName, so that the advice follows it if it changes.
    case RedisNoticeKind::MayEvict:
        return "may evict keys (maxmemory-policy " + notice.detail
            + "), so messages reported sent could vanish: refused, requests fail with " + code + " ("
            + variableName(EmulatorVariable::AllowEviction) + "=1 uses it all the same)";
    // No code here, unlike the refusals of keys and commands below: the text announces an
    // unchecked policy, not failing requests.
    case RedisNoticeKind::PolicyUnchecked:
        return "does not let this user run CONFIG GET: its maxmemory-policy goes unchecked";
    case RedisNoticeKind::Loading:
        return "is loading its data; requests fail with " + code + " until it is done";
    case RedisNoticeKind::OutOfMemory:
        return "is out of memory (maxmemory): requests that store something fail with " + code;
    case RedisNoticeKind::KeysRefused:
        return "does not let this user reach some of the namespace's keys (ACL): requests that need them "
               "fail "
               "with "
            + code;
    case RedisNoticeKind::CommandRefused:
        return "does not let this user run " + notice.detail + " (ACL): requests that need it fail with "
            + code;
    // The unit is added here, so detail has to be the bare number: "40" gives "a round trip took
    // 40 ms".
    case RedisNoticeKind::TooSlow:
        return "answers too slowly for a request's deadline (a round trip took " + notice.detail
            + " ms): requests that need more round trips than their deadline allows fail with " + code;
    }
    return {};
}

void warnOfRedis(const RedisEndpoint &endpoint, const RedisNotice &notice)
{
    warn("the shared service at " + endpoint.shown() + ' ' + describeRedisNotice(notice));
}

} // namespace timemu
