// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Sending, group requests and downloads.
#include "core/emulator_state.h"

#include "entry/handle_line.h"
#include "entry/request_start.h"

#include <cstdio>

using namespace timemu;

namespace {

// Null and empty become the same text, so the service cannot tell them apart.
std::string textOf(const char *text)
{
    return text ? std::string(text) : std::string();
}

// The message as the service needs it, taken while the host's handles are
// alive, and the paths of its files. Lock held.
SendCall snapshotMessage(
    TIMConversationHandle conversation, TIMMessageHandle message, std::vector<std::string> *filePaths)
{
    SendCall call;
    auto *c = state().handles.find<TIMConversation>(conversation);
    auto *m = state().handles.find<TIMMessage>(message);
    if (!c || !m || !c->peer)
        return call;
    for (TIMElem *element : m->elements) {
        // A fresh call drops the elements copied so far, though filePaths keeps their entries. If
        // the second of three is destroyed, one path remains but no elements, and the loop in
        // SendMsg, bounded by the elements, does not run.
        if (!state().handles.find<TIMElem>(element)) // destroyed before the send
            return SendCall {};
        call.elements.push_back({element->type, element->content, nullptr, 0});
        // One entry for each element, empty unless it is a file, so that both lists share an
        // index: a text followed by a file gives an empty path at 0 and the file's at 1.
        filePaths->push_back(element->type == kElemFile ? element->filePath : std::string());
    }
    // Set last, so that a call returned early is not marked valid here.
    call.valid = true;
    call.conversationType = c->type;
    call.peer = *c->peer;
    return call;
}

} // namespace

extern "C" {

int SendMsg(
    TIMConversationHandle conversation, TIMMessageHandle message, const CompletionCallbacks *completion)
{
    JournalLine line(SendCall::kOperation);
    SendCall call;
    std::vector<std::string> filePaths;
    bool served = false;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        // The line is built anew here because handleLine reads the handles table and needs the
        // lock. The block must end before startCompletionRequest, which takes the same mutex and
        // would otherwise deadlock.
        line = handleLine(SendCall::kOperation, conversation);
        line.handle(message, state().handles).record(completion, "CompletionCallbacks");
        call = snapshotMessage(conversation, message, &filePaths);
        // Read once under the lock; the loop below goes by this copy even if the mode changes
        // meanwhile.
        served = state().requestMode == RequestMode::Service;
    }
    // Files are opened when they are sent, outside the lock, and read only
    // when first downloaded; only the service needs them.
    for (std::size_t i = 0; served && i < call.elements.size(); ++i) {
        SentElement &element = call.elements[i];
        // SendMsg does not act on a file error; it travels with the element in the call, so the
        // status returned here does not show it.
        if (element.type == kElemFile)
            element.file = FileContent::openSent(filePaths[i], &element.fileError);
    }
    return startCompletionRequest(line, completion, std::move(call));
}

int TIMCreateGroupV2(TIMNewGroupInfoHandle info, const CompletionCallbacks *completion)
{
    JournalLine line(CreateGroupCall::kOperation);
    CreateGroupCall call;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        line = handleLine(CreateGroupCall::kOperation, info);
        line.record(completion, "CompletionCallbacks");
        // A handle that is not live leaves the call unmarked but does not stop it: the request
        // still starts, unlike in GetFileFromFileElem.
        if (auto *i = state().handles.find<TIMNewGroupInfo>(info)) {
            call.valid = true;
            call.id = i->id;
        }
    }
    return startCompletionRequest(line, completion, std::move(call));
}

int TIMApplyJoinGroup(const char *groupId, const char *reason, const CompletionCallbacks *completion)
{
    JournalLine line(JoinGroupCall::kOperation);
    line.bytes(groupId).bytes(reason).record(completion, "CompletionCallbacks");
    // The reason goes into the journal only; the call carries just the group id.
    return startCompletionRequest(line, completion, JoinGroupCall {textOf(groupId)});
}

int TIMQuitGroup(const char *groupId, const CompletionCallbacks *completion)
{
    JournalLine line(QuitGroupCall::kOperation);
    line.bytes(groupId).record(completion, "CompletionCallbacks");
    return startCompletionRequest(line, completion, QuitGroupCall {textOf(groupId)});
}

int TIMGetGroupMembers(const char *groupId, const MemberListCallbacks *callbacks)
{
    JournalLine line(MemberListCall::kOperation);
    line.bytes(groupId).record(callbacks, "MemberListCallbacks");
    Request request;
    request.call = MemberListCall {textOf(groupId)};
    // The record is set by hand because startCompletionRequest builds only a CompletionRecord, and
    // this request answers with a member list.
    request.record = MemberListRecord {callbacks};
    return startRequest(line, std::move(request));
}

int GetFileFromFileElem(TIMElemHandle element, const FileDownloadCallbacks *callbacks)
{
    JournalLine line(DownloadCall::kOperation);
    Request request;
    // startRequest asks the request for its operation, to look up a refusal, before it considers
    // whether the call is to be served.
    request.call = DownloadCall {}; // for an element that is not live too
    DownloadRecord record {callbacks, nullptr};
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        line = handleLine(DownloadCall::kOperation, element);
        line.record(callbacks, "FileDownloadCallbacks");
        if (auto *e = state().handles.find<TIMElem>(element)) {
            known = true;
            record.file = e->file;
            // A live element of another type still counts as known: the call carries the result of
            // the type check, and the request goes ahead.
            request.call
                = DownloadCall {e->type == kElemFile, e->content.value_or(std::string()), e->storedFile};
        }
    }
    request.record = std::move(record);
    // An element that is not live is turned down with kStatusBadArgument, unless a refusal set for
    // the operation gives its own status first.
    return startRequest(line, std::move(request), known);
}

} // extern "C"
