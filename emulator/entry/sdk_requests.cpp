// Sending, group requests and downloads.
#include "core/emulator_state.h"

#include "entry/request_start.h"

#include <cstdio>

using namespace timemu;

namespace {

JournalLine handleLine(const char *operation, const void *handle)
{
    return JournalLine(operation).handle(handle, state().handles);
}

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
        if (!state().handles.find<TIMElem>(element)) // destroyed before the send
            return SendCall {};
        call.elements.push_back({element->type, element->content, nullptr, 0});
        filePaths->push_back(element->type == kElemFile ? element->filePath : std::string());
    }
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
    JournalLine line("SendMsg");
    SendCall call;
    std::vector<std::string> filePaths;
    bool served = false;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        line = handleLine("SendMsg", conversation);
        line.handle(message, state().handles).record(completion, "CompletionCallbacks");
        call = snapshotMessage(conversation, message, &filePaths);
        served = state().requestMode == RequestMode::Service;
    }
    // Files are opened when they are sent, outside the lock, and read only
    // when first downloaded; only the service needs them.
    for (std::size_t i = 0; served && i < call.elements.size(); ++i) {
        SentElement &element = call.elements[i];
        if (element.type == kElemFile)
            element.file = FileContent::openSent(filePaths[i], &element.fileError);
    }
    return startCompletionRequest(line, "SendMsg", completion, std::move(call));
}

int TIMCreateGroupV2(TIMNewGroupInfoHandle info, const CompletionCallbacks *completion)
{
    JournalLine line("TIMCreateGroupV2");
    CreateGroupCall call;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        line = handleLine("TIMCreateGroupV2", info);
        line.record(completion, "CompletionCallbacks");
        if (auto *i = state().handles.find<TIMNewGroupInfo>(info)) {
            call.valid = true;
            call.id = i->id;
        }
    }
    return startCompletionRequest(line, "TIMCreateGroupV2", completion, std::move(call));
}

int TIMApplyJoinGroup(const char *groupId, const char *reason, const CompletionCallbacks *completion)
{
    JournalLine line("TIMApplyJoinGroup");
    line.bytes(groupId).bytes(reason).record(completion, "CompletionCallbacks");
    return startCompletionRequest(line, "TIMApplyJoinGroup", completion, JoinGroupCall {textOf(groupId)});
}

int TIMQuitGroup(const char *groupId, const CompletionCallbacks *completion)
{
    JournalLine line("TIMQuitGroup");
    line.bytes(groupId).record(completion, "CompletionCallbacks");
    return startCompletionRequest(line, "TIMQuitGroup", completion, QuitGroupCall {textOf(groupId)});
}

int TIMGetGroupMembers(const char *groupId, const MemberListCallbacks *callbacks)
{
    JournalLine line("TIMGetGroupMembers");
    line.bytes(groupId).record(callbacks, "MemberListCallbacks");
    Request request;
    request.operation = "TIMGetGroupMembers";
    request.kind = Request::Kind::MemberList;
    request.memberList = callbacks;
    request.call = MemberListCall {textOf(groupId)};
    return startRequest(line, std::move(request), callbacks != nullptr);
}

int GetFileFromFileElem(TIMElemHandle element, const FileDownloadCallbacks *callbacks)
{
    JournalLine line("GetFileFromFileElem");
    Request request;
    request.operation = "GetFileFromFileElem";
    request.kind = Request::Kind::Download;
    request.download = callbacks;
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        line = handleLine("GetFileFromFileElem", element);
        line.record(callbacks, "FileDownloadCallbacks");
        if (auto *e = state().handles.find<TIMElem>(element)) {
            known = true;
            request.file = e->file;
            request.call
                = DownloadCall {e->type == kElemFile, e->content.value_or(std::string()), e->storedFile};
        }
    }
    return startRequest(line, std::move(request), known && callbacks != nullptr);
}

} // extern "C"
