// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Creating, filling and destroying the host's handles.
#include "core/emulator_state.h"

#include "entry/handle_line.h"

using namespace timemu;

namespace {

template <typename T>
T *createHandle(const char *operation)
{
    // One lock spans the journal line and the creation, so that lines stand in the order in which
    // handles were created, whichever threads ask.
    std::lock_guard<std::mutex> lock(state().mutex);
    state().record(JournalLine(operation));
    return state().handles.create<T>(true);
}

TIMElem *createElement(const char *operation, int32_t type)
{
    TIMElem *element = createHandle<TIMElem>(operation);
    // Set after createHandle has released the lock; the host has no pointer to the element until
    // this function returns.
    element->type = type;
    return element;
}

template <typename T>
void destroyHandle(const char *operation, T *handle)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    // Recorded before the handle is destroyed, because the line names it by looking it up in the
    // same handles table.
    state().record(JournalLine(operation).handle(handle, state().handles));
    state().handles.destroy<T>(handle);
}

// Sets a field of a live handle of type T to a NUL-terminated text.
template <typename T, typename Field>
int setText(const char *operation, void *handle, Field T::*field, const char *text)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().record(handleLine(operation, handle).bytes(text));
    // The host's pointer is only looked up, not followed, until find has returned a live T. A call
    // with a dead handle is still journalled by the line above.
    auto *h = state().handles.find<T>(handle);
    // A null text is refused and leaves the field as it was, while an empty text is accepted and
    // stored.
    if (!h || !text)
        return kStatusBadArgument;
    h->*field = std::string(text);
    return 0;
}

// Sets a field of a live handle of type T to bytes passed with their length.
template <typename T, typename Field>
int setBytes(const char *operation, void *handle, Field T::*field, const char *data, uint32_t length)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().record(handleLine(operation, handle).bytes(data, length).number(length));
    auto *h = state().handles.find<T>(handle);
    // Null data is refused only with a length: null with 5 is a bad argument, null with 0 stores
    // an empty string.
    if (!h || (!data && length))
        return kStatusBadArgument;
    // The length decides, not a NUL, so zero bytes inside the data are kept: "a\0b" with 3 stores
    // three bytes.
    h->*field = data ? std::string(data, length) : std::string();
    return 0;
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
    // Both fields are set or neither: a null peer leaves the type unchanged too. A conversation
    // that has no peer yet cannot be sent to, as snapshotMessage stops at it.
    if (!c || !peer)
        return kStatusBadArgument;
    c->type = type;
    c->peer = std::string(peer);
    return 0;
}

int SetContent(TIMElemHandle element, const char *text)
{
    return setText("SetContent", element, &TIMElem::content, text);
}

int SetCustomElemData(TIMElemHandle element, const char *data, uint32_t length)
{
    return setBytes("SetCustomElemData", element, &TIMElem::content, data, length);
}

int SetFileElemFilePath(TIMElemHandle element, const char *path, uint32_t length)
{
    // Only the path is stored here. SendMsg opens the file, so what counts is the path set at the
    // time of sending.
    return setBytes("SetFileElemFilePath", element, &TIMElem::filePath, path, length);
}

int SetFileElemFileName(TIMElemHandle element, const char *name, uint32_t length)
{
    // A file's name shares the content field with the text and custom data of other elements; the
    // reading functions tell them apart by the element's type.
    return setBytes("SetFileElemFileName", element, &TIMElem::content, name, length);
}

int SetNewGroupInfoGroupName(TIMNewGroupInfoHandle info, const char *name, uint32_t length)
{
    return setBytes("SetNewGroupInfoGroupName", info, &TIMNewGroupInfo::name, name, length);
}

int SetNewGroupInfoId(TIMNewGroupInfoHandle info, const char *id)
{
    // If the host never calls this, TIMCreateGroupV2 passes the unset id on to the service as it
    // is.
    return setText("SetNewGroupInfoId", info, &TIMNewGroupInfo::id, id);
}

int SetNewGroupInfoGroupType(TIMNewGroupInfoHandle info, const char *type)
{
    return setText("SetNewGroupInfoGroupType", info, &TIMNewGroupInfo::type, type);
}

int AddElem(TIMMessageHandle message, TIMElemHandle element)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().record(handleLine("AddElem", message).handle(element, state().handles));
    auto *m = state().handles.find<TIMMessage>(message);
    auto *e = state().handles.find<TIMElem>(element);
    if (!m || !e)
        return kStatusBadArgument;
    // The message keeps the pointer and not a copy, so later changes to the element show in the
    // message, and an element added twice is listed twice. Destroying the element does not take it
    // out of the list, which is why snapshotMessage looks each one up again.
    m->elements.push_back(e);
    return 0;
}

} // extern "C"
