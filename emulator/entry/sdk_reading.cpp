// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Reading received messages, elements and group members.
#include "core/emulator_state.h"

#include "entry/handle_line.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

using namespace timemu;

namespace {

JournalLine readLine(const char *operation, const void *handle, const char *buffer, const uint32_t *length)
{
    JournalLine line = handleLine(operation, handle);
    line.outBuffer(buffer);
    if (length)
        line.number(*length);
    else
        line.raw("null");
    return line;
}

// Copies at most *length bytes, adds a NUL only where it fits and reads are
// not unterminated, and writes back the number of bytes copied. A refused
// read leaves the buffer as it is. Lock held.
int readInto(const std::optional<std::string> &source, char *buffer, uint32_t *length)
{
    if (!source || !buffer || !length)
        return kStatusReadRefused;
    const uint32_t copied = static_cast<uint32_t>(std::min<std::size_t>(*length, source->size()));
    std::memcpy(buffer, source->data(), copied);
    if (copied < *length && !state().unterminatedReads)
        buffer[copied] = '\0';
    *length = copied;
    return 0;
}

// Reads a text of a live handle of type T into the host's buffer; an
// element only when it is of the wanted type. Lock taken.
template <typename T>
int readText(const char *operation, const void *handle, std::optional<std::string> T::*field, char *buffer,
    uint32_t *length, int32_t elementType = 0)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().record(readLine(operation, handle, buffer, length));
    auto *h = state().handles.find<T>(handle);
    if (!h)
        return kStatusReadRefused;
    if constexpr (std::is_same_v<T, TIMElem>) {
        if (h->type != elementType)
            return kStatusReadRefused;
    }
    return readInto(h->*field, buffer, length);
}

} // namespace

namespace timemu {

void setUnterminatedReads(bool unterminated)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().unterminatedReads = unterminated;
}

} // namespace timemu

extern "C" {

int GetConversationFromMsg(TIMConversationHandle conversation, TIMMessageHandle message)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().record(handleLine("GetConversationFromMsg", conversation).handle(message, state().handles));
    auto *c = state().handles.find<TIMConversation>(conversation);
    auto *m = state().handles.find<TIMMessage>(message);
    if (!c || !m)
        return kStatusBadArgument;
    c->type = m->conversationType;
    c->peer = m->peer;
    return 0;
}

int32_t GetElemCount(TIMMessageHandle message)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().record(handleLine("GetElemCount", message));
    auto *m = state().handles.find<TIMMessage>(message);
    return m ? static_cast<int32_t>(m->elements.size()) : 0;
}

TIMElemHandle GetElem(TIMMessageHandle message, int32_t index)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().record(handleLine("GetElem", message).number(index));
    auto *m = state().handles.find<TIMMessage>(message);
    if (!m || index < 0 || static_cast<std::size_t>(index) >= m->elements.size())
        return nullptr;
    return m->elements[index];
}

int32_t GetElemType(TIMElemHandle element)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().record(handleLine("GetElemType", element));
    auto *e = state().handles.find<TIMElem>(element);
    return e ? e->type : 0;
}

int GetContent(TIMElemHandle element, char *buffer, uint32_t *length)
{
    return readText("GetContent", element, &TIMElem::content, buffer, length, kElemText);
}

int GetCustomElemData(TIMElemHandle element, char *buffer, uint32_t *length)
{
    return readText("GetCustomElemData", element, &TIMElem::content, buffer, length, kElemCustom);
}

int GetFileElemFileName(TIMElemHandle element, char *buffer, uint32_t *length)
{
    return readText("GetFileElemFileName", element, &TIMElem::content, buffer, length, kElemFile);
}

int GetConversationPeer(TIMConversationHandle conversation, char *buffer, uint32_t *length)
{
    return readText("GetConversationPeer", conversation, &TIMConversation::peer, buffer, length);
}

int GetGroupMemberID(TIMGroupMemberHandle member, char *buffer, uint32_t *length)
{
    return readText("GetGroupMemberID", member, &TIMGroupMember::id, buffer, length);
}

} // extern "C"
