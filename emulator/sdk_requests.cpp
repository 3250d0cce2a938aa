// Sending, group requests and downloads.
#include "emulator_state.h"

#include "request_start.h"

using namespace timemu;

namespace {

JournalLine handleLine(const char *operation, const void *handle)
{
    return JournalLine(operation).handle(handle, state().handles.serialOf(handle));
}

} // namespace

extern "C" {

int SendMsg(
    TIMConversationHandle conversation, TIMMessageHandle message, const CompletionCallbacks *completion)
{
    JournalLine line("SendMsg");
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        line = handleLine("SendMsg", conversation);
        line.handle(message, state().handles.serialOf(message)).record(completion, "CompletionCallbacks");
    }
    return startCompletionRequest(line, "SendMsg", completion);
}

int TIMCreateGroupV2(TIMNewGroupInfoHandle info, const CompletionCallbacks *completion)
{
    JournalLine line("TIMCreateGroupV2");
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        line = handleLine("TIMCreateGroupV2", info);
        line.record(completion, "CompletionCallbacks");
    }
    return startCompletionRequest(line, "TIMCreateGroupV2", completion);
}

int TIMApplyJoinGroup(const char *groupId, const char *reason, const CompletionCallbacks *completion)
{
    JournalLine line("TIMApplyJoinGroup");
    line.bytes(groupId).bytes(reason).record(completion, "CompletionCallbacks");
    return startCompletionRequest(line, "TIMApplyJoinGroup", completion);
}

int TIMQuitGroup(const char *groupId, const CompletionCallbacks *completion)
{
    JournalLine line("TIMQuitGroup");
    line.bytes(groupId).record(completion, "CompletionCallbacks");
    return startCompletionRequest(line, "TIMQuitGroup", completion);
}

int TIMGetGroupMembers(const char *groupId, const MemberListCallbacks *callbacks)
{
    JournalLine line("TIMGetGroupMembers");
    line.bytes(groupId).record(callbacks, "MemberListCallbacks");
    Request request;
    request.operation = "TIMGetGroupMembers";
    request.kind = Request::Kind::MemberList;
    request.memberList = callbacks;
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
            request.fileBytes = e->fileBytes;
        }
    }
    return startRequest(line, std::move(request), known && callbacks != nullptr);
}

} // extern "C"
