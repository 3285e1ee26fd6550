/*
 * Answers questions about stored history with SQL on the account database, and passes gap work on
 * to HistoryGaps. Pages are ordered by virtual_server_msg_id, while search, gaps and skipped ids
 * use server_msg_id, so ids of the two kinds must not be mixed. Skipped and unreadable messages
 * have tables of their own, which skippedIds and countHeld read together. historyPage is more than
 * a read: it also deletes the expired rows it meets, inside a transaction. idByLimit, idByDate and
 * search return 0 when they find nothing.
 */
#include "storage/history/HistoryQueries.h"

#include "core/Helpers.h"
#include "model/Message.h"
#include "storage/cache/ImageCacheTable.h"
#include "storage/database/Database.h"
#include "storage/gaps/HistoryGaps.h"
#include "storage/messages/MessageRow.h"
#include "storage/messages/MessageTable.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlRecord>

// Returns the messages next to anchor, which is itself left out, highest id first in both
// directions; above means lower ids. A limit of 0 or less sets no limit. Expired rows are sorted
// out after the SELECT and so use up the limit: a page may come back short or even empty while
// more messages lie beyond it.
QList<QSharedPointer<Message>> HistoryQueries::historyPage(quint32 chatId, quint64 anchor, bool above, int limit)
{
    QElapsedTimer timer;
    timer.start();
    QList<QSharedPointer<Message>> page;
    // The loader deletes rows whose lifetime has run out.
    Database::Transaction transaction(m_db);
    const QString limitClause = limit > 0 ? QStringLiteral(" LIMIT %1").arg(limit) : QString();
    // Towards lower ids, descending order with a limit takes the nearest rows directly. Towards
    // higher ids the inner SELECT must sort ascending, so that its limit keeps the rows next to
    // the anchor, and the outer one turns them round: ids 11 to 20 with anchor 10 and limit 3 give
    // 13, 12, 11, where a plain descending query would give 20, 19, 18.
    const QString sql = above
        ? QStringLiteral("SELECT * FROM messages WHERE chat_id = :chat_id AND virtual_server_msg_id < :msg_id "
                         "AND status != 2 ORDER BY virtual_server_msg_id DESC, id DESC")
            + limitClause
        : QStringLiteral("SELECT * FROM (SELECT * FROM messages WHERE chat_id = :chat_id AND "
                         "virtual_server_msg_id > :msg_id AND status != 2 ORDER BY virtual_server_msg_id ASC,date ASC")
            + limitClause + QStringLiteral(") ORDER BY virtual_server_msg_id DESC");
    QSqlQuery q(m_db.connection());
    // The rows are walked once, so Qt need not keep those already read.
    q.setForwardOnly(true);
    if (!m_db.run(q, sql, {chatId, anchor}))
        return page;
    const MessageRow::Columns columns(q.record());
    QList<quint64> expired;
    while (q.next()) {
        if (MessageRow::hasExpired(q, columns))
            expired.append(q.value(columns.id).toULongLong());
        else
            page.append(QSharedPointer<Message>(MessageRow::read(q, columns, chatId), deleteLaterDeleter));
    }
    // The SELECT ends before anything is deleted; the ids were collected in expired so that no row
    // goes while the query still walks the table.
    q.finish();
    MessageTable messages(m_db);
    for (quint64 id : expired)
        messages.removeByLocalId(id);
    ImageCacheTable images(m_db);
    for (const QSharedPointer<Message>& message : page)
        message->setImageCache(images.imagesOf(message->getId()));
    // The page holds no expired message either way; rows not deleted now go with a later page.
    if (!transaction.commit().ok())
        qDebug() << "Expired messages of chat" << chatId << "stay stored for now";
    qDebug() << "get history time" << timer.elapsed();
    return page;
}

quint64 HistoryQueries::maxServerId(quint32 chatId)
{
    return MessageTable(m_db).maxServerId(chatId);
}

quint64 HistoryQueries::idByLimit(quint32 chatId, quint64 anchor, int limit)
{
    QElapsedTimer timer;
    timer.start();
    qDebug() << "getIdByLimit" << chatId << anchor << limit;
    QSqlQuery q(m_db.connection());
    quint64 id = 0;
    // Finds where a page of limit messages below anchor starts. The loop runs to the last row, so
    // id ends as the lowest: ids 5, 7, 8, 9 with anchor 9 and limit 2 give 8, then 7. With fewer
    // rows than limit it is the oldest one. A limit below 1 is raised to 1, since SQLite reads a
    // negative LIMIT as none and 0 would yield no row.
    if (m_db.run(q, QStringLiteral("SELECT server_msg_id FROM messages WHERE server_msg_id < :msg_id AND "
                                   "server_msg_id > 0 AND chat_id = :chat_id ORDER BY server_msg_id DESC LIMIT :limit"),
                 {anchor, chatId, qMax(limit, 1)})) {
        while (q.next())
            id = q.value(0).toULongLong();
    }
    qDebug() << "get id by limit time" << timer.elapsed();
    return id;
}

quint64 HistoryQueries::idByDate(quint32 chatId, qint64 date)
{
    QElapsedTimer timer;
    timer.start();
    // The row is chosen by date alone, strictly before the one given, and the id is whatever that
    // message carries.
    const quint64 id = m_db.selectValue<quint64>(
        QStringLiteral("SELECT server_msg_id FROM messages WHERE date < :date AND chat_id = :chat_id "
                       "ORDER BY date DESC LIMIT 1"),
        0, {date, chatId});
    qDebug() << "get id by date time" << timer.elapsed();
    return id;
}

qint64 HistoryQueries::maxDate(quint32 chatId)
{
    return m_db.selectValue<qint64>(QStringLiteral("SELECT max(date) AS date FROM messages WHERE chat_id = :chat_id"),
                                    0, {chatId});
}

// Finds the newest match strictly between stopId and upperBound. A caller moves on to older
// matches by passing the id found as the next upperBound: with matches at 90, 70 and 40 and a
// stopId of 40, an upperBound of 90 gives 70, and 70 then gives 0.
quint64 HistoryQueries::search(quint32 chatId, quint64 upperBound, quint64 stopId, const QByteArray& text)
{
    if (stopId > upperBound)
        return 0;
    QElapsedTimer timer;
    timer.start();
    // upper_text is the text in upper case: a plain substring test finds the
    // text in any case, with no character of it taken as a pattern.
    const QString sql = QStringLiteral("SELECT server_msg_id FROM messages WHERE chat_id = :chat_id AND "
                                       "server_msg_id < :upper AND server_msg_id > :stop AND "
                                       "instr(upper_text, :text) > 0 ORDER BY server_msg_id DESC LIMIT 1");
    QSqlQuery q(m_db.connection());
    quint64 found = 0;
    if (m_db.run(q, sql, {chatId, upperBound, stopId, QString::fromUtf8(text).toUpper()}) && q.next())
        found = q.value(0).toULongLong();
    qDebug() << "search time:" << timer.elapsed() << "found:" << found;
    return found;
}

void HistoryQueries::readAheadForSearch(quint32 chatId)
{
    // Every entry of the chat in the search index, read once: in a chat of
    // 100,000 messages some 19,000 pages, each read and decrypted on its own,
    // which takes the first search several hundred milliseconds when it has
    // to do it itself.
    QElapsedTimer timer;
    timer.start();
    // The count is merely logged; the gain is the index pages left in SQLite's cache. INDEXED BY
    // makes the statement fail if that index cannot be used, where SQLite would otherwise choose
    // another way to the rows.
    const qint64 entries = m_db.selectValue<qint64>(
        QStringLiteral("SELECT count(upper_text) FROM messages INDEXED BY chat_search_index WHERE chat_id = :chat_id"), 0,
        {chatId});
    qDebug() << "search index read ahead:" << entries << "entries in" << timer.elapsed() << "ms";
}

qint64 HistoryQueries::countInRange(quint64 minId, quint64 maxId)
{
    QSqlQuery q(m_db.connection());
    // An aggregate without GROUP BY yields a row even for an empty range, so the branch below is
    // taken when the statement fails, not when the count is 0.
    if (!m_db.run(q, QStringLiteral("SELECT COUNT(server_msg_id) as server_msg_id FROM messages WHERE "
                                    "server_msg_id >= :min AND server_msg_id <= :max"),
                  {minId, maxId})
        || !q.next()) {
        qDebug() << "no messages in db";
        return 0;
    }
    return q.value(0).toLongLong();
}

qint64 HistoryQueries::countHeld()
{
    // coalesce keeps messages whose is_system is null, which a bare comparison would drop. UNION
    // counts a message listed in both tables once: 10 stored, 2 skipped and 3 unreadable, one of
    // them in both lists, make 14.
    return m_db.selectValue<qint64>(QStringLiteral("SELECT (SELECT count(*) FROM messages WHERE server_msg_id > 0 "
                                                   "AND coalesce(is_system, 0) = 0) + (SELECT count(*) FROM "
                                                   "(SELECT chat_id, server_msg_id FROM skipped_messages UNION "
                                                   "SELECT chat_id, server_msg_id FROM unreadable_messages))"),
                                    0);
}

qint64 HistoryQueries::countUnreadable()
{
    return m_db.selectValue<qint64>(QStringLiteral("SELECT count(*) FROM unreadable_messages"), 0);
}

QStringList HistoryQueries::filePaths(int limit)
{
    QElapsedTimer timer;
    timer.start();
    QStringList paths;
    QSqlQuery q(m_db.connection());
    // The limit applies before files are picked out: if 3 of the newest 100 messages are files, a
    // limit of 100 gives 3 paths, not 100.
    if (m_db.run(q, QStringLiteral("SELECT server_msg_id, file_path FROM (SELECT server_msg_id, file_path, is_file "
                                   "FROM messages ORDER BY server_msg_id DESC LIMIT :limit) where is_file = 1"),
                 {limit})) {
        while (q.next()) {
            paths.append(q.value(1).toString());
            qDebug() << "found:" << paths.last();
        }
    }
    qDebug() << "search time:" << timer.elapsed();
    return paths;
}

QList<MsgGap> HistoryQueries::gaps(quint32 chatId, quint64 newId, quint64 oldId)
{
    return HistoryGaps(m_db).inRange(chatId, newId, oldId);
}

void HistoryQueries::addGap(quint32 chatId, quint64 startId, quint64 stopId)
{
    // HistoryGaps::add takes signed ids, so ids must stay within the range of qint64; a larger one
    // would turn negative.
    HistoryGaps(m_db).add(chatId, qint64(startId), qint64(stopId));
}

void HistoryQueries::removeGaps(quint32 chatId, quint64 startId, quint64 stopId)
{
    HistoryGaps(m_db).remove(chatId, startId, stopId);
}

QList<quint64> HistoryQueries::skippedIds(quint32 chatId)
{
    QList<quint64> ids;
    QSqlQuery q(m_db.connection());
    // UNION returns an id once even if both tables hold it. The chat is bound twice, for one
    // placeholder in each half. A failed query gives an empty list, the same as a chat with
    // nothing skipped.
    if (m_db.run(q, QStringLiteral("SELECT server_msg_id FROM skipped_messages WHERE chat_id = :chat_id UNION "
                                   "SELECT server_msg_id FROM unreadable_messages WHERE chat_id = :unreadable_chat_id"),
                 {chatId, chatId})) {
        while (q.next())
            ids.append(q.value(0).toULongLong());
    }
    return ids;
}

void HistoryQueries::addSkipped(quint32 chatId, quint64 serverId)
{
    keepSkip(QStringLiteral("skipped_messages"), chatId, serverId);
}

void HistoryQueries::addUnreadable(quint32 chatId, quint64 serverId)
{
    keepSkip(QStringLiteral("unreadable_messages"), chatId, serverId);
}

void HistoryQueries::keepSkip(const QString& table, quint32 chatId, quint64 serverId)
{
    // A table name cannot be a bound value, so it is put into the text. OR IGNORE lets an id the
    // table already holds pass without an error.
    if (!m_db.execute(QStringLiteral("INSERT OR IGNORE INTO %1 (chat_id, server_msg_id) "
                                     "VALUES (:chat_id, :server_msg_id)").arg(table),
                      {chatId, serverId}))
        qWarning() << "The skip of message" << serverId << "of chat" << chatId << "was not stored";
}
