#include "protocol/messaging/ChatReplyRecord.h"

#include "protocol/JsonNumbers.h"
#include "protocol/messaging/ContactSync.h"

#include <QDateTime>

namespace {

template <typename T>
std::optional<T> member(const QJsonObject& object, const char* key, T (*read)(const QJsonObject&, const char*))
{
    if (!object.contains(QLatin1String(key)))
        return std::nullopt;
    return read(object, key);
}

int integer(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toInt();
}

} // namespace

ChatReplyRecord ChatReplyRecord::read(const QJsonObject& reply)
{
    using JsonNumbers::u32;
    using JsonNumbers::u64;
    ChatReplyRecord record;
    record.chatId = u32(reply, "chat_id");
    record.group = reply.value(QLatin1String("is_group")).toBool();
    record.messagesLifetime = member<quint32>(reply, "messages_lifetime", &u32);
    record.lastMessageId = member<quint64>(reply, "last_message_id", &u64);
    record.unreadCount = member<int>(reply, "unread_messages", &integer);
    record.lastMessageEventId = member<quint64>(reply, "last_message_event_id", &u64);
    record.dialogueStatus = ContactSync::chatStatus(reply.value(QLatin1String("status")).toString(),
                                                    reply.value(QLatin1String("removed")).toBool(), false);
    record.chatName = reply.value(QLatin1String("chat_name")).toString();
    record.addedById = u32(reply, "added_by_id");
    record.chatEventId = u64(reply, "chat_event_id");
    record.receivedAt = quint64(QDateTime::currentMSecsSinceEpoch());
    record.participants = ParticipantRecords::read(reply);
    return record;
}
