// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include "core/handles.h"

#include <algorithm>

namespace timemu {

// Tracks live handles by address, whatever their type. A pointer is looked up in the table first,
// and its header is read only through a found entry, so an unknown address is never dereferenced.
// Destruction runs the deleter stored at creation, which restores the concrete type.
const char *handleKindName(HandleKind kind)
{
    switch (kind) {
    case HandleKind::Conversation:
        return "conversation";
    case HandleKind::Message:
        return "message";
    case HandleKind::Element:
        return "element";
    case HandleKind::NewGroupInfo:
        return "new-group-info";
    case HandleKind::GroupMember:
        return "group-member";
    }
    return "unknown";
}

// Zero can mean "unknown" because create() increments the counter before use, so the first serial
// is 1.
uint64_t HandleRegistry::serialOf(const void *pointer) const
{
    auto it = m_live.find(pointer);
    return it == m_live.end() ? 0 : it->second.header->serial;
}

void HandleRegistry::destroyAny(const void *pointer)
{
    auto it = m_live.find(pointer);
    if (it == m_live.end())
        return;
    // Copied first, since erasing invalidates the iterator while the deleter is still to be
    // called.
    Entry entry = it->second;
    m_live.erase(it);
    entry.deleter(const_cast<void *>(pointer));
}

std::vector<std::string> HandleRegistry::liveHostHandles() const
{
    std::vector<std::pair<uint64_t, HandleKind>> handles;
    for (const auto &[pointer, entry] : m_live) {
        if (entry.header->hostCreated)
            handles.emplace_back(entry.header->serial, entry.header->kind);
    }
    // Pairs compare by serial first, which turns the table's hash order into creation order.
    std::sort(handles.begin(), handles.end());
    std::vector<std::string> out;
    out.reserve(handles.size());
    for (const auto &[serial, kind] : handles)
        out.push_back('#' + std::to_string(serial) + ' ' + handleKindName(kind));
    return out;
}

void HandleRegistry::clear()
{
    while (!m_live.empty())
        destroyAny(m_live.begin()->first);
    // The table's buckets go too: after a large member list they would make
    // every later lookup a cache miss.
    decltype(m_live)().swap(m_live);
    m_lastSerial = 0;
}

} // namespace timemu
