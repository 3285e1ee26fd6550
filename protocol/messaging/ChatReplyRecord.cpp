/*
 * Turns a chat reply into a record in one pass, without touching stored chats. Optional fields
 * stay unset when the reply lacks them, so that whoever applies the record can tell "not
 * mentioned" from a real 0.
 */
#include "protocol/messaging/ChatReplyRecord.h"

#include "protocol/JsonNumbers.h"
#include "protocol/messaging/ContactSync.h"

#include <QDateTime>

#include <limits>

namespace {

// The readers return a plain number, so the key's presence has to be checked before reading.
template <typename T>
std::optional<T> member(const QJsonObject& object, const char* key, T (*read)(const QJsonObject&, const char*))
{
    if (!object.contains(QLatin1String(key)))
        return std::nullopt;
    return read(object, key);
}

// A count that is none, or does not fit, leaves the chat's own.
std::optional<int> count(const QJsonObject& object, const char* key)
{
    const qint64 n = JsonNumbers::count(object, key);
    // Checked before narrowing: 3000000000 does not fit an int and gives nothing, not a wrapped
    // number.
    if (n < 0 || n > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(n);
}

} // namespace

// An id of 0 is accepted only if the value also counts as 0, meaning no message; otherwise the
// value is no id and nothing is returned.
std::optional<quint64> ChatReplyRecord::newestOf(const QJsonValue& value)
{
    const quint64 newest = JsonNumbers::id(value);
    if (newest == 0 && JsonNumbers::count(value) != 0)
        return std::nullopt;
    return newest;
}

ChatReplyRecord ChatReplyRecord::read(const QJsonObject& reply)
{
    using JsonNumbers::id;
    using JsonNumbers::u32;
    ChatReplyRecord record;
    record.chatId = u32(reply, "chat_id");
    record.group = reply.value(QLatin1String("is_group")).toBool();
    record.messagesLifetime = member<quint32>(reply, "messages_lifetime", &u32);
    // Kept as the raw value, so a malformed id is not yet mistaken here for 0.
    if (reply.contains(QLatin1String("last_message_id")))
        record.lastMessageId = reply.value(QLatin1String("last_message_id"));
    record.unreadCount = count(reply, "unread_messages");
    record.lastMessageEventId = member<quint64>(reply, "last_message_event_id", &id);
    record.dialogueStatus = ContactSync::chatStatus(reply.value(QLatin1String("status")).toString(),
                                                    reply.value(QLatin1String("removed")).toBool(), false);
    record.chatName = reply.value(QLatin1String("chat_name")).toString();
    record.addedById = u32(reply, "added_by_id");
    record.chatEventId = id(reply, "chat_event_id");
    // Local clock in milliseconds, taken while reading; it does not come from the reply.
    record.receivedAt = quint64(QDateTime::currentMSecsSinceEpoch());
    record.participants = ParticipantRecords::read(reply);
    return record;
}
