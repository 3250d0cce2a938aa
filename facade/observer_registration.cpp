// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// The observer records that the SDK keeps for the library's lifetime, and
// their registration.
#include <quorvel/quorvel.h>

#include "account_observers.h"
#include "group_observers.h"
#include "incoming_dispatch.h"

#include <tim.h>

namespace {

// Filled just before each registration, always with the same content.
MessageObserver g_messageObserver;
ConnectionObserver g_connectionObserver;
KickOfflineObserver g_kickOfflineObserver;
GroupObserver g_groupObserver;

} // namespace

// Runs at the start of every initIM(), before TIMInit(), so the three observers are registered by
// the time the SDK is initialised. A repeated initIM() passes the same addresses again. Group
// events are not among them, so sigJoinGroup() and sigQuitGroup() stay silent.
void Quorvel::initCallBack()
{
    setMessageCallBack();
    setConnCallBack();
    setKickOfflineCallBack();
}

void Quorvel::setMessageCallBack()
{
    g_messageObserver.newMessages = &quorvel::onNewMessages;
    TIMSetMessageCallBack(&g_messageObserver);
}

void Quorvel::setConnCallBack()
{
    g_connectionObserver.connected = &quorvel::onConnected;
    g_connectionObserver.disconnected = quorvel::onDisconnected;
    // The record points to itself; as it has static storage, the pointer stays valid after this
    // function returns.
    g_connectionObserver.userData = &g_connectionObserver;
    TIMSetConnCallBack(&g_connectionObserver);
}

void Quorvel::setKickOfflineCallBack()
{
    // As in the other setters, the fields are filled before the address is handed over, so the
    // first registration never passes an empty record.
    g_kickOfflineObserver.kickedOffline = &quorvel::onKickOffline;
    g_kickOfflineObserver.userData = &g_kickOfflineObserver;
    TIMSetKickOfflineCallBack(&g_kickOfflineObserver);
}

void Quorvel::setGroupCallBack()
{
    TIMEnableGroupAssistantStorage();
    g_groupObserver.memberJoined = &quorvel::onMemberJoin;
    g_groupObserver.memberQuit = &quorvel::onMemberQuit;
    g_groupObserver.memberUpdated = &quorvel::onMemberUpdate;
    g_groupObserver.groupAdded = &quorvel::onGroupAdd;
    g_groupObserver.groupDeleted = &quorvel::onGroupDelete;
    g_groupObserver.groupUpdated = &quorvel::onGroupUpdate;
    // Comes last, once all six handlers are in place.
    TIMSetGroupAssistantCallBack(&g_groupObserver);
}
