// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The emulator's handle objects. Every handle starts with a HandleHeader, so
// the registry can tell a live handle of the right kind from a stale one.
#pragma once

#include "service/file_content.h"

#include <tim.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace timemu {

enum class HandleKind { Conversation, Message, Element, NewGroupInfo, GroupMember };

struct HandleHeader {
    HandleKind kind;
    uint64_t serial = 0;
    bool hostCreated = false;
};

} // namespace timemu

struct TIMConversation {
    static constexpr timemu::HandleKind kKind = timemu::HandleKind::Conversation;
    timemu::HandleHeader header;
    int32_t type = 0;
    std::optional<std::string> peer;
};

struct TIMElem {
    static constexpr timemu::HandleKind kKind = timemu::HandleKind::Element;
    timemu::HandleHeader header;
    int32_t type = 0;
    std::optional<std::string> content; // text, custom data or file name
    std::string filePath;
    std::shared_ptr<timemu::FileContent> file; // what a download yields; null: no bytes
    std::string storedFile; // on the shared service: what a download fetches
};

struct TIMMessage {
    static constexpr timemu::HandleKind kKind = timemu::HandleKind::Message;
    timemu::HandleHeader header;
    std::vector<TIMElem *> elements; // owned only by delivered messages
    std::optional<std::string> peer;
    int32_t conversationType = 0;
};

struct TIMNewGroupInfo {
    static constexpr timemu::HandleKind kKind = timemu::HandleKind::NewGroupInfo;
    timemu::HandleHeader header;
    std::string id;
    std::string name;
    std::string type;
};

struct TIMGroupMember {
    static constexpr timemu::HandleKind kKind = timemu::HandleKind::GroupMember;
    timemu::HandleHeader header;
    std::optional<std::string> id;
};

namespace timemu {

const char *handleKindName(HandleKind kind);

// Owns every live handle. Not thread-safe: the caller holds the emulator lock.
class HandleRegistry
{
public:
    template <typename T>
    T *create(bool hostCreated)
    {
        auto object = std::make_unique<T>();
        object->header.kind = T::kKind;
        object->header.serial = ++m_lastSerial;
        object->header.hostCreated = hostCreated;
        T *pointer = object.get();
        m_live.emplace(pointer, Entry {&pointer->header, [](void *p) { delete static_cast<T *>(p); }});
        object.release();
        return pointer;
    }

    // The handle if it is live and of type T, else null.
    template <typename T>
    T *find(const void *pointer) const
    {
        auto it = m_live.find(pointer);
        if (it == m_live.end() || it->second.header->kind != T::kKind)
            return nullptr;
        return static_cast<T *>(const_cast<void *>(pointer));
    }

    // The serial of a live handle of any kind, 0 for an unknown pointer.
    uint64_t serialOf(const void *pointer) const;

    // Destroys a live handle of type T; false if it is not one.
    template <typename T>
    bool destroy(const void *pointer)
    {
        if (!find<T>(pointer))
            return false;
        destroyAny(pointer);
        return true;
    }

    void destroyAny(const void *pointer);
    std::vector<std::string> liveHostHandles() const;
    // Destroys everything and numbers from 1 again.
    void clear();

    ~HandleRegistry() { clear(); }

private:
    struct Entry {
        HandleHeader *header;
        void (*deleter)(void *);
    };
    std::unordered_map<const void *, Entry> m_live;
    uint64_t m_lastSerial = 0;
};

} // namespace timemu
