// Creating, filling and destroying the host's handles.
#include "core/emulator_state.h"

#include "entry/handle_line.h"

using namespace timemu;

namespace {

template <typename T>
T *createHandle(const char *operation)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().record(JournalLine(operation));
    return state().handles.create<T>(true);
}

TIMElem *createElement(const char *operation, int32_t type)
{
    TIMElem *element = createHandle<TIMElem>(operation);
    element->type = type;
    return element;
}

template <typename T>
void destroyHandle(const char *operation, T *handle)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().record(JournalLine(operation).handle(handle, state().handles));
    state().handles.destroy<T>(handle);
}

std::string bytesOf(const char *data, uint32_t length)
{
    return data ? std::string(data, length) : std::string();
}

} // namespace

extern "C" {

TIMConversationHandle CreateConversation(void)
{
    return createHandle<TIMConversation>("CreateConversation");
}

TIMMessageHandle CreateTIMMessage(void)
{
    return createHandle<TIMMessage>("CreateTIMMessage");
}

TIMElemHandle CreateMsgTextElem(void)
{
    return createElement("CreateMsgTextElem", kElemText);
}

TIMElemHandle CreateCustomElemHandle(void)
{
    return createElement("CreateCustomElemHandle", kElemCustom);
}

TIMElemHandle CreateFileElemHandle(void)
{
    return createElement("CreateFileElemHandle", kElemFile);
}

TIMNewGroupInfoHandle CreateNewGroupInfoHandle(void)
{
    return createHandle<TIMNewGroupInfo>("CreateNewGroupInfoHandle");
}

void DestroyConversation(TIMConversationHandle conversation)
{
    destroyHandle("DestroyConversation", conversation);
}

void DestroyTIMMessage(TIMMessageHandle message)
{
    destroyHandle("DestroyTIMMessage", message);
}

void DestroyElem(TIMElemHandle element)
{
    destroyHandle("DestroyElem", element);
}

void DestroyNewGroupInfoHandle(TIMNewGroupInfoHandle info)
{
    destroyHandle("DestroyNewGroupInfoHandle", info);
}

int TIMGetConversation(TIMConversationHandle conversation, int32_t type, const char *peer)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().record(handleLine("TIMGetConversation", conversation).number(type).bytes(peer));
    auto *c = state().handles.find<TIMConversation>(conversation);
    if (!c || !peer)
        return kStatusBadArgument;
    c->type = type;
    c->peer = std::string(peer);
    return 0;
}

int SetContent(TIMElemHandle element, const char *text)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().record(handleLine("SetContent", element).bytes(text));
    auto *e = state().handles.find<TIMElem>(element);
    if (!e || !text)
        return kStatusBadArgument;
    e->content = std::string(text);
    return 0;
}

int SetCustomElemData(TIMElemHandle element, const char *data, uint32_t length)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().record(handleLine("SetCustomElemData", element).bytes(data, length).number(length));
    auto *e = state().handles.find<TIMElem>(element);
    if (!e || (!data && length))
        return kStatusBadArgument;
    e->content = bytesOf(data, length);
    return 0;
}

int SetFileElemFilePath(TIMElemHandle element, const char *path, uint32_t length)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().record(handleLine("SetFileElemFilePath", element).bytes(path, length).number(length));
    auto *e = state().handles.find<TIMElem>(element);
    if (!e || (!path && length))
        return kStatusBadArgument;
    e->filePath = bytesOf(path, length);
    return 0;
}

int SetFileElemFileName(TIMElemHandle element, const char *name, uint32_t length)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().record(handleLine("SetFileElemFileName", element).bytes(name, length).number(length));
    auto *e = state().handles.find<TIMElem>(element);
    if (!e || (!name && length))
        return kStatusBadArgument;
    e->content = bytesOf(name, length);
    return 0;
}

int SetNewGroupInfoGroupName(TIMNewGroupInfoHandle info, const char *name, uint32_t length)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().record(handleLine("SetNewGroupInfoGroupName", info).bytes(name, length).number(length));
    auto *i = state().handles.find<TIMNewGroupInfo>(info);
    if (!i || (!name && length))
        return kStatusBadArgument;
    i->name = bytesOf(name, length);
    return 0;
}

int SetNewGroupInfoId(TIMNewGroupInfoHandle info, const char *id)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().record(handleLine("SetNewGroupInfoId", info).bytes(id));
    auto *i = state().handles.find<TIMNewGroupInfo>(info);
    if (!i || !id)
        return kStatusBadArgument;
    i->id = id;
    return 0;
}

int SetNewGroupInfoGroupType(TIMNewGroupInfoHandle info, const char *type)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().record(handleLine("SetNewGroupInfoGroupType", info).bytes(type));
    auto *i = state().handles.find<TIMNewGroupInfo>(info);
    if (!i || !type)
        return kStatusBadArgument;
    i->type = type;
    return 0;
}

int AddElem(TIMMessageHandle message, TIMElemHandle element)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().record(handleLine("AddElem", message).handle(element, state().handles));
    auto *m = state().handles.find<TIMMessage>(message);
    auto *e = state().handles.find<TIMElem>(element);
    if (!m || !e)
        return kStatusBadArgument;
    m->elements.push_back(e);
    return 0;
}

} // extern "C"
