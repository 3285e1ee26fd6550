#pragma once

#include "model/Chat.h"

#include <QMap>
#include <QSharedPointer>
#include <QString>

class User;

// The fields of a chat that a chat record from the server sets, taken before
// the record is applied, so that a record whose row could not be stored
// leaves the chat as the database still holds it.
class ChatSnapshot
{
public:
    explicit ChatSnapshot(const Chat& chat);

    // Sets the taken fields again, without a word from the chat.
    void restore(Chat& chat) const;

private:
    ChatStatus m_status;
    bool m_group;
    QString m_chatName;
    QString m_customName;
    bool m_muted;
    int m_unreadCount;
    quint32 m_messagesLifetime;
    quint64 m_lastMessageId;
    quint64 m_lastActive;
    quint64 m_lastMessageEventId;
    QMap<quint32, QSharedPointer<User>> m_participants;
    QMap<quint32, QSharedPointer<User>> m_formerParticipants;
};
