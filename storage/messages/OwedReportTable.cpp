/*
 * Keeps one row a message with two marks, "delivered" and "read", and moves them as reports become
 * owed and are taken. oweDelivered() and oweRead() write the rows, readPast() turns a waiting read
 * into one owed now, and delivered(), read() and chatsOwingRead() list what is to be sent. A
 * message with its read owed now is listed by read() alone, so no message is in both lists. After
 * the server's answer the taken methods delete the row or clear its delivery mark.
 */
#include "storage/messages/OwedReportTable.h"

#include "storage/database/Database.h"
#include "storage/messages/IdSlices.h"

#include <QSqlQuery>

#include <algorithm>

namespace {

// The rows owing a read are those of the partial index "owed_read_index"
// (DatabaseSchema): its condition stands in every statement meant to use it.
const QString kOwesRead = QStringLiteral("read <> 0");

} // namespace

// Inserts first and updates only when a slice met rows already there. For ids 5, 6 and 7 with a
// row for 6, two rows are inserted, 2 is less than 3, and the update runs over all three; 5 and 7
// keep the values they just got.
void OwedReportTable::oweDelivered(quint32 chatId, const QList<quint64>& ids, Read read)
{
    // New rows, nearly always: a statement that reads the table it writes
    // would copy its rows aside first, at a cost beyond the insert itself.
    forSlices(QStringLiteral("WITH ids(id) AS (VALUES %ids) "
                             "INSERT OR IGNORE INTO owed_reports (chat_id, server_msg_id, delivered, read) "
                             "SELECT ?, id, 1, ? FROM ids"),
              ids, {chatId, int(read)}, [this, chatId, read](const QList<quint64>& slice, QSqlQuery* inserted) {
                  // A message with a row already (a skipped one, its read
                  // owed, its delivery again) keeps the larger of the reads.
                  if (!inserted || inserted->numRowsAffected() < slice.size())
                      forSlices(QStringLiteral("WITH ids(id) AS (VALUES %ids) UPDATE owed_reports SET delivered = 1, "
                                               "read = MAX(read, ?) WHERE chat_id = ? "
                                               "AND server_msg_id IN (SELECT id FROM ids)"),
                                slice, {int(read), chatId});
              });
}

// The replaced row loses its delivery mark and any waiting read, so the message moves from
// delivered() to read().
void OwedReportTable::oweRead(quint32 chatId, const QList<quint64>& ids)
{
    // The read report tells the delivery as well.
    forSlices(QStringLiteral("WITH ids(id) AS (VALUES %ids) "
                             "INSERT OR REPLACE INTO owed_reports (chat_id, server_msg_id, delivered, read) "
                             "SELECT ?, id, 0, %1 FROM ids")
                  .arg(int(Read::Now)),
              ids, {chatId});
}

QList<quint64> OwedReportTable::readPast(quint32 chatId, quint64 newest)
{
    QList<quint64> ids;
    // The ids are read before the update, since afterwards the rows no longer match
    // "WhenReadPast". With 10, 12 and 15 waiting and newest 12, only 10 is returned and changed:
    // the bound itself is left out.
    QSqlQuery* q = m_db.runPrepared(QStringLiteral("SELECT server_msg_id FROM owed_reports WHERE %2 AND chat_id = ? "
                                                   "AND read = %1 AND server_msg_id < ?")
                                        .arg(int(Read::WhenReadPast))
                                        .arg(kOwesRead),
                                    {chatId, newest});
    while (q && q->next())
        ids.append(q->value(0).toULongLong());
    // Ends the read before the same table is written.
    if (q)
        q->finish();
    if (ids.isEmpty())
        return ids;
    m_db.runPrepared(QStringLiteral("UPDATE owed_reports SET read = %1 WHERE %3 AND chat_id = ? AND read = %2 "
                                    "AND server_msg_id < ?")
                         .arg(int(Read::Now))
                         .arg(int(Read::WhenReadPast))
                         .arg(kOwesRead),
                     {chatId, newest});
    return ids;
}

QHash<quint32, QList<quint64>> OwedReportTable::delivered()
{
    QHash<quint32, QList<quint64>> owed;
    // Rows still waiting to be read past are included: their delivery is owed even though their
    // read is not yet.
    QSqlQuery q(m_db.connection());
    // In the key's order: read along its index, nothing sorted.
    if (m_db.run(q, QStringLiteral("SELECT chat_id, server_msg_id FROM owed_reports WHERE delivered = 1 "
                                   "AND read <> %1 ORDER BY chat_id, server_msg_id")
                        .arg(int(Read::Now)))) {
        while (q.next())
            owed[q.value(0).toUInt()].append(q.value(1).toULongLong());
    }
    return owed;
}

QList<quint64> OwedReportTable::read(quint32 chatId)
{
    QList<quint64> ids;
    QSqlQuery* q = m_db.runPrepared(QStringLiteral("SELECT server_msg_id FROM owed_reports WHERE %2 AND chat_id = ? "
                                                   "AND read = %1 ORDER BY server_msg_id")
                                        .arg(int(Read::Now))
                                        .arg(kOwesRead),
                                    {chatId});
    // Without a query the list is empty, the same as for a chat that owes nothing.
    if (!q)
        return ids;
    while (q->next())
        ids.append(q->value(0).toULongLong());
    q->finish();
    return ids;
}

QList<quint32> OwedReportTable::chatsOwingRead()
{
    QList<quint32> chats;
    QSqlQuery q(m_db.connection());
    // A chat whose rows all wait to be read past is not listed until readPast() has changed one of
    // them.
    if (m_db.run(q, QStringLiteral("SELECT DISTINCT chat_id FROM owed_reports WHERE %2 AND read = %1")
                        .arg(int(Read::Now))
                        .arg(kOwesRead))) {
        while (q.next())
            chats.append(q.value(0).toUInt());
    }
    return chats;
}

void OwedReportTable::deliveredTaken(quint32 chatId, const QList<quint64>& ids)
{
    // The braces make a hash of one chat, which picks the overload below.
    deliveredTaken({{chatId, ids}});
}

void OwedReportTable::deliveredTaken(const QHash<quint32, QList<quint64>>& taken)
{
    // The rows named, found by their key.
    const QString named = QStringLiteral("rowid IN (SELECT o.rowid FROM keys JOIN owed_reports o "
                                         "ON o.chat_id = keys.chat AND o.server_msg_id = keys.id)");
    // Taken ids 5 (read None) and 6 (read WhenReadPast): 5 is deleted, 6 stays with delivered 0
    // and its read still waiting. Deleting first spares the update the rows that go anyway.
    IdSlices slices(m_db);
    // Rows that owe nothing more go; those still owing a read stay for it.
    slices.runKeys(QStringLiteral("WITH keys(chat, id) AS (VALUES %keys) DELETE FROM owed_reports WHERE read = %1 AND ")
                       .arg(int(Read::None))
                       + named,
                   taken, {});
    slices.runKeys(QStringLiteral("WITH keys(chat, id) AS (VALUES %keys) UPDATE owed_reports SET delivered = 0 WHERE ")
                       + named,
                   taken, {});
}

void OwedReportTable::readTaken(quint32 chatId, const QList<quint64>& ids)
{
    // The whole row goes, a delivery mark included, as the read report covers both. Rows whose
    // read is not owed now are left alone.
    remove(chatId, ids, QStringLiteral("AND read = %1").arg(int(Read::Now)));
}

void OwedReportTable::forget(quint32 chatId, const QList<quint64>& ids)
{
    remove(chatId, ids, QString());
}

void OwedReportTable::forgetUpTo(quint32 chatId, quint64 upTo)
{
    // The bound is included here, unlike in readPast().
    m_db.execute(QStringLiteral("DELETE FROM owed_reports WHERE chat_id = ? AND server_msg_id <= ?"), {chatId, upTo});
}

void OwedReportTable::remove(quint32 chatId, const QList<quint64>& ids, const QString& condition)
{
    // The condition becomes part of the statement's text, so it must be fixed SQL, not outside
    // input. arg() replaces only numbered markers and leaves %ids for IdSlices.
    forSlices(QStringLiteral("WITH ids(id) AS (VALUES %ids) DELETE FROM owed_reports WHERE chat_id = ? %1 "
                             "AND server_msg_id IN (SELECT id FROM ids)")
                  .arg(condition),
              ids, {chatId});
}

// The values in `after` belong to the placeholders behind the id list, in the order of the text:
// chat then read for the insert in oweDelivered(), read then chat for its update.
void OwedReportTable::forSlices(const QString& sql, const QList<quint64>& ids, const QVariantList& after,
                                const IdSlices::Done& done)
{
    IdSlices(m_db).run(sql, ids, after, done);
}
