#pragma once
// Broadcast notifications of the host: listeners register for a code and receive the call
// parameter (for node events, the node).
#include "max_types.h"

constexpr int NOTIFY_SCENE_ADDED_NODE = 0x00000050;
constexpr int NOTIFY_SCENE_PRE_DELETED_NODE = 0x00000051;
constexpr int NOTIFY_SYSTEM_PRE_RESET = 0x00000011;

struct NotifyInfo {
    int intcode = 0;
    void* callParam = nullptr;
};

using NOTIFYPROC = void (*)(void* param, NotifyInfo* info);

int RegisterNotification(NOTIFYPROC proc, void* param, int code);
int UnRegisterNotification(NOTIFYPROC proc, void* param, int code);
void BroadcastNotification(int code, void* callParam = nullptr);
