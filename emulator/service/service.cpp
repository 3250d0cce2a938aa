// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "service/service.h"

#include <atomic>

namespace timemu {

// Supplies what service implementations share: ready-made answers, the checks that refuse a send
// or a new group, and session numbers. A refusal check returns 0 when the call may go on, so
// callers can test its result directly.
Service::Answer Service::success()
{
    Answer answer;
    answer.outcome = Outcome::succeeded();
    return answer;
}

Service::Answer Service::failure(int32_t code)
{
    Answer answer;
    answer.outcome = Outcome::failed(code, codeDescription(code));
    return answer;
}

std::vector<Service::Answer> Service::answerSends(
    const std::vector<const ServiceCall *> &sends, std::chrono::steady_clock::time_point due)
{
    std::vector<Answer> answers;
    answers.reserve(sends.size());
    // Each send is answered before the next, so answers keep the order of the sends.
    for (const ServiceCall *send : sends)
        answers.push_back(answer(*send, due));
    return answers;
}

int32_t Service::sendRefusal(const SendCall &call)
{
    if (!call.valid)
        return kCodeInvalidRequest;
    if (call.elements.empty())
        return kCodeEmptyMessage;
    // The first file element with an error decides, even if the conversation type is invalid too.
    for (const SentElement &sent : call.elements) {
        if (sent.type == kElemFile && sent.fileError != 0)
            return sent.fileError;
    }
    if (call.conversationType != kCnvC2C && call.conversationType != kCnvGroup)
        return kCodeInvalidRequest;
    return 0;
}

int32_t Service::createGroupRefusal(const CreateGroupCall &call)
{
    if (!call.valid)
        return kCodeInvalidRequest;
    if (call.id.empty())
        return kCodeEmptyIdentifier;
    return 0;
}

uint64_t Service::newSessionNumber()
{
    // Shared by all services in the process. Incrementing first makes 1 the first number and
    // leaves 0 for no session.
    static std::atomic<uint64_t> last {0};
    return ++last;
}

} // namespace timemu
