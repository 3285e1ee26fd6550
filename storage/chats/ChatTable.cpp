/*
 * Keeps one row per chat in chats, including two markers of progress: the newest applied event and
 * the oldest synced message. The event cursor only moves forward through add and
 * setLastMessagesEventId; rewindMessagesEventId is the way to set it back. The oldest id is a
 * stored copy that syncMinId takes from the messages and minSyncedId reads.
 */
#include "storage/chats/ChatTable.h"

#include "model/Chat.h"
#include "storage/chats/ChatRow.h"
#include "storage/database/Database.h"
#include "storage/messages/MessageTable.h"

#include <QDebug>

bool ChatTable::add(const QSharedPointer<Chat>& chat)
{
    // A null chat counts as success, as there is nothing to store.
    return !chat || add(ChatRow::of(*chat));
}

// A chat's record written again never takes its event cursor back: events
// applied since the record was read stay applied.
bool ChatTable::add(const ChatRow& row)
{
    // With 120 stored and 100 in the record, 120 is kept. COALESCE turns a missing row into 0,
    // because SQLite's two-argument MAX returns NULL if either side is NULL. The chat id is passed
    // twice, once for the new row and once for the subquery.
    return m_db.execute(
        QStringLiteral("INSERT OR REPLACE INTO chats (chat_id,status,messages_lifetime,mute,oldest_sync_msg_id,"
                       "name,custom_name,users,former_users,last_active,is_group,newest_messages_event_id) "
                       "VALUES (:chat_id, :status, :messages_lifetime, :mute, :oldest_sync_msg_id, :name, "
                       ":custom_name, :users, :former_users, :last_active, :is_group, "
                       "MAX(:newest_messages_event_id, COALESCE((SELECT newest_messages_event_id FROM chats "
                       "WHERE chat_id = :stored_chat_id), 0)))"),
        {row.chatId, qint32(row.status), row.messagesLifetime, row.muted ? 1 : 0, row.oldestSyncMsgId, row.name,
         row.customName, QByteArray(""), QByteArray(""), row.lastActive, row.group ? 1 : 0,
         row.newestMessagesEventId, row.chatId});
}

void ChatTable::remove(quint32 chatId)
{
    // The messages go with every row kept for them.
    MessageTable(m_db).removeChat(chatId);
    // A table name cannot be a bound value, so it is put into the text from this fixed list; the
    // chat id is bound.
    for (const char* table : {"chats", "skipped_messages", "unreadable_messages", "owed_reports"})
        m_db.execute(QStringLiteral("DELETE FROM %1 WHERE chat_id = :chat_id").arg(QLatin1String(table)), {chatId});
}

bool ChatTable::isMuted(quint32 chatId)
{
    return m_db.selectValue<int>(QStringLiteral("SELECT mute FROM chats WHERE chat_id = :chat_id"), 0, {chatId}) != 0;
}

void ChatTable::setMuted(quint32 chatId, bool mute)
{
    m_db.execute(QStringLiteral("UPDATE chats SET mute = :mute WHERE chat_id = :chat_id"), {mute ? 1 : 0, chatId});
}

void ChatTable::setLastMessagesEventId(quint32 chatId, quint64 id)
{
    // An older id changes nothing: with 50 stored, 40 leaves 50. A NULL cursor counts as 0.
    m_db.execute(QStringLiteral("UPDATE chats SET newest_messages_event_id = MAX(COALESCE(newest_messages_event_id, 0), :id) "
                                "WHERE chat_id = :chat_id"),
                 {id, chatId});
}

void ChatTable::rewindMessagesEventId(quint32 chatId)
{
    // Assigns 0 directly, since the MAX in the other writers would keep the old cursor.
    m_db.execute(QStringLiteral("UPDATE chats SET newest_messages_event_id = 0 WHERE chat_id = :chat_id"), {chatId});
}

quint64 ChatTable::lastMessagesEventId(quint32 chatId)
{
    return m_db.selectValue<quint64>(
        QStringLiteral("SELECT newest_messages_event_id FROM chats WHERE chat_id = :chat_id"), 0, {chatId});
}

void ChatTable::syncMinId(quint32 chatId)
{
    const qint64 min = MessageTable(m_db).minServerId(chatId);
    // The column does not follow the messages by itself, so this has to run again after the oldest
    // one changes.
    m_db.execute(QStringLiteral("UPDATE chats SET oldest_sync_msg_id = :min WHERE chat_id = :chat_id"),
                 {min, chatId});
}

qint64 ChatTable::minSyncedId(quint32 chatId)
{
    const qint64 id = m_db.selectValue<qint64>(
        QStringLiteral("SELECT oldest_sync_msg_id FROM chats WHERE chat_id = :chat_id"), 0, {chatId});
    qDebug() << "MIN synced: " << id;
    return id;
}
