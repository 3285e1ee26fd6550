#pragma once

#include "model/Chat.h"
#include "protocol/messaging/ParticipantRecords.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// The chat record of a reply or push ("add_contact", "create_group_chat",
// a chat added) as plain values, read before anything is stored or changed.
// A member the record leaves out is unset and leaves the chat's value.
struct ChatReplyRecord
{
    quint32 chatId = 0;
    bool group = false;   // for a chat new to the client; a known one keeps its kind
    std::optional<quint32> messagesLifetime;
    // As it came (newestOf reads it).
    std::optional<QJsonValue> lastMessageId;
    std::optional<int> unreadCount;
    std::optional<quint64> lastMessageEventId;
    ChatStatus dialogueStatus = ChatStatus::Active;   // from "status" and "removed"
    QString chatName;
    quint32 addedById = 0;
    quint64 chatEventId = 0;
    quint64 receivedAt = 0;   // ms since the epoch: the chat's last activity
    ParticipantRecords participants;

    static ChatReplyRecord read(const QJsonObject& reply);
    // The newest message id a record's "last_message_id" names (0: the chat
    // has no message), for ChatHistory::takeNewest; none for a value that is no id.
    static std::optional<quint64> newestOf(const QJsonValue& value);
    // A group is active whatever the record's status says.
    ChatStatus statusOf(bool isGroup) const { return isGroup ? ChatStatus::Active : dialogueStatus; }
};
