// Sending, group requests and downloads.
#include "emulator_state.h"

#include "request_start.h"

using namespace timemu;

namespace {

// Turns the SDK's C entry points for sending, groups and downloads into requests. Each one builds
// a journal line from its arguments, copies the text the request needs and passes both to
// startCompletionRequest() or startRequest(), whose result it returns. Calls that take a handle
// look it up in state().handles under state().mutex, and the request starts only after that lock
// is released. The first helper below reads the same table, so it is called with the mutex held.
JournalLine handleLine(const char *operation, const void *handle)
{
    return JournalLine(operation).handle(handle, state().handles.serialOf(handle));
}

// Building a std::string from a null pointer is undefined, so null becomes an empty string here.
std::string textOrEmpty(const char *text)
{
    return text ? std::string(text) : std::string();
}

} // namespace

extern "C" {

int SendMsg(
    TIMConversationHandle conversation, TIMMessageHandle message, const CompletionCallbacks *completion)
{
    JournalLine line("SendMsg");
    // Lives outside the block so that the copy outlasts the lock. It stays empty for an unknown
    // handle or a conversation without a peer, and the request is started all the same.
    std::string peer;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        // Replaces the plain line made above: the handle's serial can be looked up only once the
        // mutex is held.
        line = handleLine("SendMsg", conversation);
        line.handle(message, state().handles.serialOf(message)).record(completion, "CompletionCallbacks");
        if (auto *c = state().handles.find<TIMConversation>(conversation))
            peer = c->peer.value_or(std::string());
    }
    return startCompletionRequest(line, "SendMsg", std::move(peer), completion);
}

int TIMCreateGroupV2(TIMNewGroupInfoHandle info, const CompletionCallbacks *completion)
{
    JournalLine line("TIMCreateGroupV2");
    std::string id;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        line = handleLine("TIMCreateGroupV2", info);
        line.record(completion, "CompletionCallbacks");
        if (auto *i = state().handles.find<TIMNewGroupInfo>(info))
            id = i->id;
    }
    return startCompletionRequest(line, "TIMCreateGroupV2", std::move(id), completion);
}

int TIMApplyJoinGroup(const char *groupId, const char *reason, const CompletionCallbacks *completion)
{
    JournalLine line("TIMApplyJoinGroup");
    line.bytes(groupId).bytes(reason).record(completion, "CompletionCallbacks");
    return startCompletionRequest(line, "TIMApplyJoinGroup", textOrEmpty(groupId), completion);
}

int TIMQuitGroup(const char *groupId, const CompletionCallbacks *completion)
{
    JournalLine line("TIMQuitGroup");
    line.bytes(groupId).record(completion, "CompletionCallbacks");
    return startCompletionRequest(line, "TIMQuitGroup", textOrEmpty(groupId), completion);
}

int TIMGetGroupMembers(const char *groupId, const MemberListCallbacks *callbacks)
{
    JournalLine line("TIMGetGroupMembers");
    line.bytes(groupId).record(callbacks, "MemberListCallbacks");
    Request request;
    request.operation = "TIMGetGroupMembers";
    request.target = textOrEmpty(groupId);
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
    // Stays false when find() knows no such element; the start is then told false even if
    // callbacks were given.
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        line = handleLine("GetFileFromFileElem", element);
        line.record(callbacks, "FileDownloadCallbacks");
        if (auto *e = state().handles.find<TIMElem>(element)) {
            known = true;
            request.fileBytes = e->fileBytes;
            request.target = e->content.value_or(std::string());
        }
    }
    return startRequest(line, std::move(request), known && callbacks != nullptr);
}

} // extern "C"
