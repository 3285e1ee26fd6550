/*
 * Clears or re-keys the rows that depend on a message. dropOf() finds them through the messages
 * table, so it must run while the messages are still there; dropEditsUpTo() needs no message row.
 * move() leaves applied_message_events alone, as that table is matched by chat and server id.
 */
#include "storage/messages/MessageSideRows.h"

#include "storage/database/Database.h"

bool MessageSideRows::dropOf(const QString& condition, const QVariantList& values)
{
    // Kept prepared: the roads that delete one message at a time run them per message.
    const QString selected = QStringLiteral(" IN (SELECT %2 FROM messages WHERE %1)").arg(condition);
    // The condition and its values serve three statements, and && stops at the first that fails. A
    // message with a NULL server id matches no applied event.
    return m_db.runPrepared(QStringLiteral("DELETE FROM applied_message_events WHERE (chat_id, server_msg_id)")
                                + selected.arg(QLatin1String("chat_id, server_msg_id")),
                            values)
        && m_db.runPrepared(QStringLiteral("DELETE FROM sent_texts WHERE local_id") + selected.arg(QLatin1String("id")),
                            values)
        && m_db.runPrepared(QStringLiteral("DELETE FROM image_cache_proxy WHERE message_id")
                                + selected.arg(QLatin1String("id")),
                            values);
}

bool MessageSideRows::dropEditsUpTo(quint32 chatId, quint64 serverId)
{
    return m_db.execute(QStringLiteral("DELETE FROM applied_message_events WHERE chat_id = :chat_id "
                                       "AND server_msg_id <= :id"),
                        {chatId, serverId});
}

bool MessageSideRows::move(quint64 fromId, quint64 toId)
{
    // OR REPLACE lets the moved row displace one already kept under toId.
    return m_db.execute(QStringLiteral("UPDATE OR REPLACE sent_texts SET local_id = :to WHERE local_id = :from"),
                        {toId, fromId})
        && m_db.execute(QStringLiteral("UPDATE OR REPLACE image_cache_proxy SET message_id = :to "
                                       "WHERE message_id = :from"),
                        {toId, fromId});
}
