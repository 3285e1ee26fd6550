#include "storage/messages/OwedReportTable.h"

#include "storage/database/Database.h"

#include <QSqlQuery>

void OwedReportTable::oweDelivered(quint32 chatId, const QList<quint64>& ids, Read read)
{
    for (quint64 id : ids) {
        m_db.runPrepared(QStringLiteral("INSERT OR IGNORE INTO owed_reports (chat_id, server_msg_id, delivered, read) "
                                        "VALUES (:chat_id, :id, 1, :read)"),
                         {chatId, id, int(read)});
        m_db.runPrepared(QStringLiteral("UPDATE owed_reports SET delivered = 1, read = MAX(read, :read) "
                                        "WHERE chat_id = :chat_id AND server_msg_id = :id"),
                         {int(read), chatId, id});
    }
}

void OwedReportTable::oweRead(quint32 chatId, const QList<quint64>& ids)
{
    // The read report tells the delivery as well.
    forEach(QStringLiteral("INSERT OR REPLACE INTO owed_reports (chat_id, server_msg_id, delivered, read) "
                           "VALUES (:chat_id, :id, 0, %1)")
                .arg(int(Read::Now)),
            chatId, ids);
}

void OwedReportTable::readPast(quint32 chatId, quint64 newest)
{
    m_db.execute(QStringLiteral("UPDATE owed_reports SET read = %1 WHERE chat_id = :chat_id AND read = %2 "
                                "AND server_msg_id < :newest")
                     .arg(int(Read::Now))
                     .arg(int(Read::WhenReadPast)),
                 {chatId, newest});
}

QHash<quint32, QList<quint64>> OwedReportTable::delivered()
{
    QHash<quint32, QList<quint64>> owed;
    QSqlQuery q(m_db.connection());
    if (m_db.run(q, QStringLiteral("SELECT chat_id, server_msg_id FROM owed_reports WHERE delivered = 1 "
                                   "AND read <> %1 ORDER BY server_msg_id")
                        .arg(int(Read::Now)))) {
        while (q.next())
            owed[q.value(0).toUInt()].append(q.value(1).toULongLong());
    }
    return owed;
}

QList<quint64> OwedReportTable::read(quint32 chatId)
{
    QList<quint64> ids;
    QSqlQuery q(m_db.connection());
    if (m_db.run(q, QStringLiteral("SELECT server_msg_id FROM owed_reports WHERE chat_id = :chat_id AND read = %1 "
                                   "ORDER BY server_msg_id")
                        .arg(int(Read::Now)),
                 {chatId})) {
        while (q.next())
            ids.append(q.value(0).toULongLong());
    }
    return ids;
}

QList<quint32> OwedReportTable::chatsOwingRead()
{
    QList<quint32> chats;
    QSqlQuery q(m_db.connection());
    if (m_db.run(q, QStringLiteral("SELECT DISTINCT chat_id FROM owed_reports WHERE read = %1").arg(int(Read::Now)))) {
        while (q.next())
            chats.append(q.value(0).toUInt());
    }
    return chats;
}

void OwedReportTable::deliveredTaken(const QList<quint64>& ids)
{
    for (quint64 id : ids)
        m_db.runPrepared(QStringLiteral("UPDATE owed_reports SET delivered = 0 WHERE server_msg_id = :id"), {id});
    dropSettled();
}

void OwedReportTable::readTaken(quint32 chatId, const QList<quint64>& ids)
{
    forEach(QStringLiteral("DELETE FROM owed_reports WHERE chat_id = :chat_id AND server_msg_id = :id AND read = %1")
                .arg(int(Read::Now)),
            chatId, ids);
}

void OwedReportTable::forget(quint32 chatId, const QList<quint64>& ids)
{
    forEach(QStringLiteral("DELETE FROM owed_reports WHERE chat_id = :chat_id AND server_msg_id = :id"), chatId, ids);
}

void OwedReportTable::forgetUpTo(quint32 chatId, quint64 upTo)
{
    m_db.execute(QStringLiteral("DELETE FROM owed_reports WHERE chat_id = :chat_id AND server_msg_id <= :up_to"),
                 {chatId, upTo});
}

void OwedReportTable::dropSettled()
{
    m_db.execute(QStringLiteral("DELETE FROM owed_reports WHERE delivered = 0 AND read = %1").arg(int(Read::None)));
}

void OwedReportTable::forEach(const QString& sql, quint32 chatId, const QList<quint64>& ids)
{
    for (quint64 id : ids)
        m_db.runPrepared(sql, {chatId, id});
}
