/*
 * Copies a live chat's stored fields into a plain record through its getters; later changes to the
 * chat's fields need a new call to of.
 */
#include "storage/chats/ChatRow.h"

ChatRow ChatRow::of(const Chat& chat)
{
    ChatRow row;
    row.chatId = chat.getId();
    row.status = chat.getStatus();
    row.messagesLifetime = chat.getMessagesLifetime();
    row.muted = chat.isMuted();
    row.oldestSyncMsgId = chat.getOldestSyncMsgId();
    row.name = chat.getChatName();
    row.customName = chat.getCustomName();
    row.lastActive = chat.getLastActive();
    row.group = chat.isGroup();
    row.newestMessagesEventId = chat.getNewestMessagesEventId();
    return row;
}
