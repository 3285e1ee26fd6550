/*
 * Reads the chat's fields through its getters and writes each back through the matching setter, so
 * a field added to one list must be added to the other. The participant maps copy pointers, not
 * users: a change made to a User itself outlasts a restore.
 */
#include "protocol/messaging/ChatSnapshot.h"

#include <QSignalBlocker>

ChatSnapshot::ChatSnapshot(const Chat& chat)
    : m_status(chat.getStatus())
    , m_group(chat.isGroup())
    , m_chatName(chat.getChatName())
    , m_customName(chat.getCustomName())
    , m_muted(chat.isMuted())
    , m_unreadCount(chat.getUnreadCount())
    , m_messagesLifetime(chat.getMessagesLifetime())
    , m_lastMessageId(chat.getLastMessageId())
    , m_lastActive(chat.getLastActive())
    , m_lastMessageEventId(chat.getLastMessageEventId())
    , m_participants(chat.getParticipants())
    , m_formerParticipants(chat.getFormerParticipants())
{
}

void ChatSnapshot::restore(Chat& chat) const
{
    // Signals stay blocked until the function returns; otherwise a slot could see the chat half
    // restored, with its old status but still the new name.
    const QSignalBlocker quiet(&chat);
    chat.setStatus(m_status);
    chat.setGroup(m_group);
    chat.setChatName(m_chatName);
    chat.setCustomName(m_customName);
    chat.setMuted(m_muted);
    chat.setUnreadCount(m_unreadCount);
    chat.setMessagesLifetime(m_messagesLifetime);
    chat.setLastMessageId(m_lastMessageId);
    chat.setLastActive(m_lastActive);
    chat.setLastMessageEventId(m_lastMessageEventId);
    chat.setParticipants(m_participants);
    chat.setFormerParticipants(m_formerParticipants);
}
