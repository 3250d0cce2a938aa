// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// Delivering messages and notices to the registered observers.
#include "core/delivery.h"

#include "core/emulator_state.h"

namespace timemu {

namespace {

struct DeliveredBatch {
    std::vector<TIMMessageHandle> messages;
};

DeliveredBatch createBatch(const std::vector<Delivery> &batch)
{
    DeliveredBatch out;
    std::lock_guard<std::mutex> lock(state().mutex);
    for (const Delivery &m : batch) {
        auto *message = state().handles.create<TIMMessage>(false);
        message->peer = m.peer;
        message->conversationType = m.conversationType;
        for (const DeliveredElement &e : m.elements) {
            auto *element = state().handles.create<TIMElem>(false);
            element->type = e.type;
            element->content = e.content;
            element->file = e.file;
            element->storedFile = e.storedFile;
            message->elements.push_back(element);
        }
        out.messages.push_back(message);
    }
    return out;
}

void destroyBatch(const DeliveredBatch &batch)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    for (TIMMessageHandle message : batch.messages) {
        for (TIMElem *element : message->elements)
            state().handles.destroyAny(element);
        state().handles.destroyAny(message);
    }
}

} // namespace

std::vector<Delivery> deliveriesOf(const std::vector<Message> &batch)
{
    std::vector<Delivery> out;
    out.reserve(batch.size());
    for (const Message &m : batch) {
        Delivery delivery {m.peer, m.conversationType, {}};
        for (const Element &e : m.elements) {
            std::shared_ptr<FileContent> file;
            if (!e.fileBytes.empty())
                file = FileContent::fromBytes(e.fileBytes);
            delivery.elements.push_back({e.type, e.content, std::move(file), {}});
        }
        out.push_back(std::move(delivery));
    }
    return out;
}

bool deliverMessagesNow(const std::vector<Delivery> &batch)
{
    const MessageObserver *observer = messageObserver();
    if (!observer || !observer->newMessages)
        return false;
    DeliveredBatch delivered = createBatch(batch);
    observer->newMessages(
        delivered.messages.data(), static_cast<uint32_t>(delivered.messages.size()), observer->userData);
    destroyBatch(delivered);
    return true;
}

void deliverKickOfflineNow()
{
    const KickOfflineObserver *observer = kickOfflineObserver();
    if (observer && observer->kickedOffline)
        observer->kickedOffline(observer->userData);
}

bool deliverMessages(const std::vector<Message> &batch, Thread on)
{
    if (!isValidThread(on))
        return false;
    return state().dispatch(on, [batch = deliveriesOf(batch)] { deliverMessagesNow(batch); });
}

bool deliverKickOffline(Thread on)
{
    return state().dispatch(on, [] { deliverKickOfflineNow(); });
}

bool deliverConnectionChange(bool connected, Thread on)
{
    return state().dispatch(on, [connected] {
        const ConnectionObserver *observer = connectionObserver();
        if (!observer)
            return;
        TIMConnectionFunction function = connected ? observer->connected : observer->disconnected;
        if (function)
            function(observer->userData);
    });
}

bool deliverGroupEvent(
    GroupEvent event, std::optional<std::string> groupId, const std::vector<MemberId> &members, Thread on)
{
    return state().dispatch(on, [event, groupId = std::move(groupId), members] {
        const GroupObserver *observer = groupObserver();
        if (!observer)
            return;
        const char *group = groupId ? groupId->c_str() : nullptr;
        std::vector<const char *> ids;
        ids.reserve(members.size());
        for (const MemberId &id : members)
            ids.push_back(id ? id->c_str() : nullptr);
        const auto count = static_cast<uint32_t>(ids.size());
        TIMGroupMemberFunction memberFunction = nullptr;
        TIMGroupFunction groupFunction = nullptr;
        switch (event) {
        case GroupEvent::MemberJoined:
            memberFunction = observer->memberJoined;
            break;
        case GroupEvent::MemberQuit:
            memberFunction = observer->memberQuit;
            break;
        case GroupEvent::MemberUpdated:
            memberFunction = observer->memberUpdated;
            break;
        case GroupEvent::GroupAdded:
            groupFunction = observer->groupAdded;
            break;
        case GroupEvent::GroupDeleted:
            groupFunction = observer->groupDeleted;
            break;
        case GroupEvent::GroupUpdated:
            groupFunction = observer->groupUpdated;
            break;
        }
        if (memberFunction)
            memberFunction(group, ids.data(), count);
        if (groupFunction)
            groupFunction(group);
    });
}

} // namespace timemu
