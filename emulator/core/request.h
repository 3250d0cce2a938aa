// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A request that the host made: what it hands the service, and the record
// whose functions its outcome runs.
#pragma once

#include "service/service_calls.h"
#include <tim.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace timemu {

struct CompletionRecord {
    const CompletionCallbacks *callbacks = nullptr;
};

struct MemberListRecord {
    const MemberListCallbacks *callbacks = nullptr;
};

struct DownloadRecord {
    const FileDownloadCallbacks *callbacks = nullptr;
    std::shared_ptr<FileContent> file; // the default content; null: no bytes
};

using RequestRecord = std::variant<CompletionRecord, MemberListRecord, DownloadRecord>;

// A send to a peer writes to the peer's inbox alone: several go to the
// service together.
inline bool isPeerSend(const ServiceCall &call)
{
    const auto *send = std::get_if<SendCall>(&call);
    return send && send->conversationType != kCnvGroup;
}

struct Request {
    uint64_t id = 0;
    ServiceCall call;
    RequestRecord record;
    std::optional<std::string> user; // who acts, for its events
    // When the service's answer falls due; none (a default time point) with the manual clock.
    std::chrono::steady_clock::time_point due {};

    const char *operation() const { return operationOf(call); }
    // False for a record without its callbacks, which no outcome can reach.
    bool hasCallbacks() const
    {
        return std::visit([](const auto &r) { return r.callbacks != nullptr; }, record);
    }
};

// A pending request, shared by the table of pending requests and by every
// task queued to complete it. The first to claim it runs its outcome, and
// claiming takes no lock, so outcomes on several emulator threads do not
// queue for the emulator's lock. The table drops claimed entries as it meets
// them; what a claimed request holds (a file's bytes among it) goes with the
// one that claimed it, not with the table.
struct PendingEntry {
    PendingEntry(Request r, std::string t)
        : id(r.id)
        , operation(r.operation())
        , target(std::move(t))
        , due(r.due)
        , peerSend(isPeerSend(r.call))
        , m_request(std::move(r))
    { }
    bool claim() { return !m_claimed.exchange(true, std::memory_order_acq_rel); }
    bool isClaimed() const { return m_claimed.load(std::memory_order_acquire); }
    // The request, for the one that has claimed it; called once.
    Request takeRequest() { return std::move(m_request); }

    const uint64_t id;
    const std::string operation;
    const std::string target; // as PendingRequest::target names it
    const std::chrono::steady_clock::time_point due;
    const bool peerSend;

private:
    Request m_request;
    std::atomic<bool> m_claimed {false};
};
using PendingHandle = std::shared_ptr<PendingEntry>;

} // namespace timemu
