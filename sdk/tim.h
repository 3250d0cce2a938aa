// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

/*
 * C interface of the instant-messaging SDK "libtim", as Quorvel uses it.
 *
 * These are our own declarations of the vendor's interface. Handles are
 * opaque; the caller destroys the handles it creates, never those the SDK
 * passes to a callback. Byte strings are NUL-terminated; the read operations
 * take the buffer's capacity through an in/out length and write back the
 * number of bytes they wrote, which need not end in a NUL. Operations that
 * can refuse a call at once return an int status, 0 meaning accepted.
 */
#ifndef QUORVEL_SDK_TIM_H
#define QUORVEL_SDK_TIM_H

#include <stdint.h>

#if defined(_WIN32)
#    if defined(TIM_BUILDING_SDK)
#        define TIM_API __declspec(dllexport)
#    else
#        define TIM_API __declspec(dllimport)
#    endif
#else
#    define TIM_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handles. */
typedef struct TIMConversation *TIMConversationHandle;
typedef struct TIMMessage *TIMMessageHandle;
typedef struct TIMElem *TIMElemHandle;
typedef struct TIMNewGroupInfo *TIMNewGroupInfoHandle;
typedef struct TIMGroupMember *TIMGroupMemberHandle;

/* Element types. */
enum TIMElemType { kElemText = 1, kElemFile = 4, kElemCustom = 5 };

/* Conversation types. */
enum TIMConversationType { kCnvC2C = 1, kCnvGroup = 2 };

/* Completion functions. */
typedef void (*TIMSuccessFunction)(void *userData);
typedef void (*TIMErrorFunction)(int32_t code, const char *description, void *userData);
typedef void (*TIMMemberListFunction)(TIMGroupMemberHandle *members, uint32_t count, void *userData);
typedef void (*TIMFileDownloadFunction)(const char *bytes, uint32_t length, void *userData);

/* Observer functions. */
typedef void (*TIMNewMessagesFunction)(TIMMessageHandle *messages, uint32_t count, void *userData);
typedef void (*TIMConnectionFunction)(void *userData);
typedef void (*TIMKickOfflineFunction)(void *userData);
typedef void (*TIMGroupMemberFunction)(const char *groupId, const char **memberIds, uint32_t count);
typedef void (*TIMGroupFunction)(const char *groupId);

/* Records. A completion record stays valid until one of its functions has
 * run; an observer record for as long as it is registered. */
typedef struct CompletionCallbacks {
    TIMSuccessFunction success;
    TIMErrorFunction error;
    void *userData;
} CompletionCallbacks;

typedef struct MemberListCallbacks {
    TIMMemberListFunction success;
    TIMErrorFunction error;
    void *userData;
} MemberListCallbacks;

typedef struct FileDownloadCallbacks {
    TIMFileDownloadFunction success;
    TIMErrorFunction error;
    void *userData;
} FileDownloadCallbacks;

typedef struct UserInfo {
    const char *accountType;
    const char *appIdAt3rd;
    const char *identifier;
} UserInfo;

typedef struct MessageObserver {
    TIMNewMessagesFunction newMessages;
    void *userData;
} MessageObserver;

typedef struct ConnectionObserver {
    TIMConnectionFunction connected;
    TIMConnectionFunction disconnected;
    void *userData;
} ConnectionObserver;

typedef struct KickOfflineObserver {
    TIMKickOfflineFunction kickedOffline;
    void *userData;
} KickOfflineObserver;

typedef struct GroupObserver {
    TIMGroupMemberFunction memberJoined;
    TIMGroupMemberFunction memberQuit;
    TIMGroupMemberFunction memberUpdated;
    TIMGroupFunction groupAdded;
    TIMGroupFunction groupDeleted;
    TIMGroupFunction groupUpdated;
} GroupObserver;

/* Set-up. */
TIM_API int TIMInit(void);
TIM_API int TIMUninit(void);
TIM_API void TIMSetPath(const char *path);
TIM_API void TIMSetMode(int32_t mode);
TIM_API int32_t TIMMode(void);
TIM_API void TIMDisableStorage(void);
TIM_API void TIMDisableRecentContact(void);
TIM_API void TIMDisableRecentContactNotify(void);
TIM_API void TIMEnableGroupAssistantStorage(void);
TIM_API void TIMSetMessageCallBack(MessageObserver *observer);
TIM_API void TIMSetConnCallBack(ConnectionObserver *observer);
TIM_API void TIMSetKickOfflineCallBack(KickOfflineObserver *observer);
TIM_API void TIMSetGroupAssistantCallBack(GroupObserver *observer);

/* Account. */
TIM_API int TIMLogin(
    int32_t appId, const UserInfo *user, const char *signature, const CompletionCallbacks *completion);
TIM_API int TIMLogout(const CompletionCallbacks *completion);

/* Handles. */
TIM_API TIMConversationHandle CreateConversation(void);
TIM_API TIMMessageHandle CreateTIMMessage(void);
TIM_API TIMElemHandle CreateMsgTextElem(void);
TIM_API TIMElemHandle CreateCustomElemHandle(void);
TIM_API TIMElemHandle CreateFileElemHandle(void);
TIM_API TIMNewGroupInfoHandle CreateNewGroupInfoHandle(void);
TIM_API void DestroyConversation(TIMConversationHandle conversation);
TIM_API void DestroyTIMMessage(TIMMessageHandle message);
TIM_API void DestroyElem(TIMElemHandle element);
TIM_API void DestroyNewGroupInfoHandle(TIMNewGroupInfoHandle info);

/* Building. */
TIM_API int TIMGetConversation(TIMConversationHandle conversation, int32_t type, const char *peer);
TIM_API int SetContent(TIMElemHandle element, const char *text);
TIM_API int SetCustomElemData(TIMElemHandle element, const char *data, uint32_t length);
TIM_API int SetFileElemFilePath(TIMElemHandle element, const char *path, uint32_t length);
TIM_API int SetFileElemFileName(TIMElemHandle element, const char *name, uint32_t length);
TIM_API int SetNewGroupInfoGroupName(TIMNewGroupInfoHandle info, const char *name, uint32_t length);
TIM_API int SetNewGroupInfoId(TIMNewGroupInfoHandle info, const char *id);
TIM_API int SetNewGroupInfoGroupType(TIMNewGroupInfoHandle info, const char *type);
TIM_API int AddElem(TIMMessageHandle message, TIMElemHandle element);

/* Requests. A status of 0 accepts the request, and later exactly one function
 * of the record runs. Any other status refuses it: no function of the record
 * will ever run. */
TIM_API int SendMsg(
    TIMConversationHandle conversation, TIMMessageHandle message, const CompletionCallbacks *completion);
TIM_API int TIMCreateGroupV2(TIMNewGroupInfoHandle info, const CompletionCallbacks *completion);
TIM_API int TIMApplyJoinGroup(const char *groupId, const char *reason, const CompletionCallbacks *completion);
TIM_API int TIMQuitGroup(const char *groupId, const CompletionCallbacks *completion);
TIM_API int TIMGetGroupMembers(const char *groupId, const MemberListCallbacks *callbacks);
TIM_API int GetFileFromFileElem(TIMElemHandle element, const FileDownloadCallbacks *callbacks);

/* Reading. */
TIM_API int GetConversationFromMsg(TIMConversationHandle conversation, TIMMessageHandle message);
TIM_API int32_t GetElemCount(TIMMessageHandle message);
TIM_API TIMElemHandle GetElem(TIMMessageHandle message, int32_t index);
TIM_API int32_t GetElemType(TIMElemHandle element);
TIM_API int GetContent(TIMElemHandle element, char *buffer, uint32_t *length);
TIM_API int GetCustomElemData(TIMElemHandle element, char *buffer, uint32_t *length);
TIM_API int GetFileElemFileName(TIMElemHandle element, char *buffer, uint32_t *length);
TIM_API int GetConversationPeer(TIMConversationHandle conversation, char *buffer, uint32_t *length);
TIM_API int GetGroupMemberID(TIMGroupMemberHandle member, char *buffer, uint32_t *length);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_SDK_TIM_H */
