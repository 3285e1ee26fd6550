/*
 * Keeps one event id per message, which applied can raise but not lower.
 */
#include "storage/messages/AppliedEventTable.h"

#include "storage/database/Database.h"

quint64 AppliedEventTable::newest(quint32 chatId, quint64 serverId)
{
    return m_db.selectValue<quint64>(QStringLiteral("SELECT event_id FROM applied_message_events "
                                                    "WHERE chat_id = :chat_id AND server_msg_id = :id"),
                                     0, {chatId, serverId});
}

void AppliedEventTable::applied(quint32 chatId, quint64 serverId, quint64 eventId)
{
    // The UPDATE raises a lower id, and the INSERT adds a first row, relying on a unique key to
    // ignore one already there: a stored 7 stays for event 5 and becomes 9 for event 9.
    m_db.execute(QStringLiteral("UPDATE applied_message_events SET event_id = :event_id "
                                "WHERE chat_id = :chat_id AND server_msg_id = :id AND event_id < :event_id"),
                 {eventId, chatId, serverId, eventId});
    m_db.execute(QStringLiteral("INSERT OR IGNORE INTO applied_message_events (chat_id, server_msg_id, event_id) "
                                "VALUES (:chat_id, :id, :event_id)"),
                 {chatId, serverId, eventId});
}
