// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "incoming_dispatch.h"

#include "file_download.h"
#include "logging.h"
#include "sdk_text.h"
#include <quorvel/quorvel.h>

#include <atomic>
#include <cstdio>

namespace quorvel {

namespace {

constexpr uint32_t kContentCapacity = 8000;
constexpr uint32_t kIdentifierCapacity = 100;

// Numbers every message handled since the library was loaded; the SDK may
// deliver on several threads at once.
std::atomic<int32_t> receivedMessageCount {0};

template <typename Handle, uint32_t Capacity>
QString readText(int (*read)(Handle, char *, uint32_t *), Handle handle, char (&buffer)[Capacity])
{
    return readSdkText(read, handle, buffer, Capacity);
}

// Buffers of one call: concurrent and nested deliveries never share them.
struct ReceiveBuffers {
    char content[kContentCapacity];
    char peer[kIdentifierCapacity];
    char fileName[kIdentifierCapacity];
};

void dispatchElement(TIMConversationHandle conversation, TIMElemHandle element, ReceiveBuffers &buffers)
{
    const int32_t type = GetElemType(element);
    std::printf("type = <%d>\n", type);
    switch (type) {
    case kElemText: {
        const QString text = readText(&GetContent, element, buffers.content);
        const QString peer = readText(&GetConversationPeer, conversation, buffers.peer);
        Q_EMIT Quorvel::getInstance()->sigRecMsg(peer, text);
        qCDebug(lcQuorvel) << "new message____kElemText:::" << text.size();
        break;
    }
    case kElemCustom: {
        const QString data = readText(&GetCustomElemData, element, buffers.content);
        const QString peer = readText(&GetConversationPeer, conversation, buffers.peer);
        Q_EMIT Quorvel::getInstance()->sigRecMsg(peer, data);
        qCDebug(lcQuorvel) << "new message______kElemCustom:::" << data;
        break;
    }
    case kElemFile: {
        const QString fileName = readText(&GetFileElemFileName, element, buffers.fileName);
        qCDebug(lcQuorvel) << "receive File:::<<" << fileName;
        startFileDownload(element, fileName);
        // The content arrives later through sigRecFile; the message itself is
        // announced with the peer in both places.
        const QString peer = readText(&GetConversationPeer, conversation, buffers.peer);
        Q_EMIT Quorvel::getInstance()->sigRecMsg(peer, peer);
        break;
    }
    default:
        break;
    }
}

void dispatchMessage(TIMMessageHandle message, ReceiveBuffers &buffers)
{
    std::printf("new message %d\n", receivedMessageCount.fetch_add(1, std::memory_order_relaxed));
    TIMConversationHandle conversation = CreateConversation();
    GetConversationFromMsg(conversation, message);
    // The count is asked again before each element, as the SDK may change it.
    for (int32_t index = 0; index < GetElemCount(message); ++index)
        dispatchElement(conversation, GetElem(message, index), buffers);
    DestroyConversation(conversation);
}

} // namespace

void onNewMessages(TIMMessageHandle *messages, uint32_t count, void *)
{
    ReceiveBuffers buffers;
    for (uint32_t i = 0; i < count; ++i)
        dispatchMessage(messages[i], buffers);
}

} // namespace quorvel
