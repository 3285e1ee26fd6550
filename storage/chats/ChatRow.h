#pragma once

#include "model/Chat.h"

#include <QString>

// The stored fields of a chat, a row of "chats", as plain values: a chat
// record can be stored before any live chat takes it.
struct ChatRow
{
    quint32 chatId = 0;
    ChatStatus status = ChatStatus::Initial;
    quint32 messagesLifetime = 0;
    bool muted = false;
    quint64 oldestSyncMsgId = 0;
    QString name;
    QString customName;
    quint64 lastActive = 0;
    bool group = false;
    quint64 newestMessagesEventId = 0;

    // The row of a live chat as it is now.
    static ChatRow of(const Chat& chat);
};
