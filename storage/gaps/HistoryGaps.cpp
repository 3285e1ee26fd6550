/*
 * Keeps the missing server ids of each chat as inclusive ranges in the table gaps, start_id being
 * the low end and end_id the high one. add merges a new range with the rows it overlaps, remove
 * deletes, splits or trims rows, and inRange reads them back without overlaps. add works in a
 * savepoint, so it can run inside a transaction of its caller. remove is a sequence of statements
 * whose order matters.
 */
#include "storage/gaps/HistoryGaps.h"

#include "storage/database/Database.h"

#include <QDebug>
#include <QPair>
#include <QSqlQuery>

#include <algorithm>
#include <limits>

void HistoryGaps::add(qint64 chatId, qint64 startId, qint64 stopId)
{
    if (stopId < startId)
        return;
    qDebug() << "addGaps" << chatId << startId << stopId;
    // One row per missing range: the rows the range overlaps go into it, in
    // one step (a failure leaves the rows as they were).
    Database::Transaction transaction(m_db, Database::Transaction::Nesting::Savepoint);
    qint64 start = startId;
    qint64 stop = stopId;
    {
        // The block ends this query before the DELETE, so no read is open on the rows about to
        // change.
        QSqlQuery q(m_db.connection());
        if (!m_db.run(q, QStringLiteral("SELECT min(start_id), max(end_id), count(*) FROM gaps WHERE contact_id = :chat "
                                        "AND start_id <= :stop AND end_id >= :start"),
                      {chatId, stopId, startId})
            || !q.next())
            return;
        // Without a matching row min and max are null and would read as 0, so the count decides
        // whether they are used.
        if (q.value(2).toLongLong() > 0) {
            // With rows [10,20] and [30,40], adding [15,35] finds both and leaves the single row
            // [10,40]. Ranges that merely adjoin stay apart: [41,50] does not match a row that
            // ends at 40.
            start = std::min(start, q.value(0).toLongLong());
            stop = std::max(stop, q.value(1).toLongLong());
        }
    }
    // The condition must stay the same as in the SELECT above, so that the rows deleted are
    // exactly those merged into start and stop.
    const bool stored = m_db.execute(QStringLiteral("DELETE FROM gaps WHERE contact_id = :chat AND start_id <= :stop "
                                                    "AND end_id >= :start"),
                                     {chatId, stopId, startId})
        && insert(chatId, start, stop);
    if (!stored) {
        transaction.rollback();
        return;
    }
    if (!transaction.commit().ok())
        qWarning() << "The gap" << startId << stopId << "of chat" << chatId << "was not stored";
}

bool HistoryGaps::insert(qint64 chatId, qint64 startId, qint64 stopId)
{
    return m_db.execute(QStringLiteral("INSERT INTO gaps (start_id,end_id,contact_id) "
                                       "VALUES (:start_id, :end_id, :contact_id)"),
                        {startId, stopId, chatId});
}

QList<MsgGap> HistoryGaps::inRange(quint32 chatId, quint64 newId, quint64 oldId)
{
    QList<MsgGap> rows;
    if (newId < oldId)
        return rows;
    qDebug() << "getGaps" << chatId << newId << oldId;
    // A gap that covers the whole window touches it too, though neither end lies inside.
    QSqlQuery q(m_db.connection());
    // For the window [10,20] the three cases find [15,30] by its start, [5,12] by its end and
    // [5,30] as covering it. Values are bound by position, once for each time a name occurs.
    if (!m_db.run(q, QStringLiteral("SELECT start_id,end_id FROM gaps WHERE ((start_id <= :new AND start_id >= :old) "
                                    "OR (end_id <= :new AND end_id >= :old) OR (start_id < :old AND end_id > :new)) "
                                    "AND contact_id = :chat ORDER BY start_id ASC"),
                  {newId, oldId, newId, oldId, oldId, newId, chatId}))
        return rows;
    while (q.next())
        rows << MsgGap{q.value(0).toULongLong(), q.value(1).toULongLong()};
    // A file written before ranges were merged may hold rows that overlap: they read as one.
    QList<MsgGap> gaps;
    // Rows come by ascending start, so a row can overlap only the range added last, which is at
    // the front. Prepending also turns the order round: [1,5], [4,9], [12,15] become [12,15],
    // [1,9].
    for (const MsgGap& row : rows) {
        if (!gaps.isEmpty() && row.startId <= gaps.first().endId)
            gaps.first().endId = std::max(gaps.first().endId, row.endId);
        else
            gaps.prepend(row);
    }
    for (const MsgGap& gap : gaps)
        qDebug() << "gap:" << gap.endId << gap.startId;
    return gaps;
}

void HistoryGaps::remove(quint32 chatId, quint64 startId, quint64 stopId)
{
    qDebug() << "removeGaps" << chatId << startId << stopId;
    if (startId > stopId)
        return;
    // Gaps inside the range, then repeats of one range.
    m_db.execute(QStringLiteral("DELETE FROM gaps WHERE start_id >= :start AND end_id <= :stop AND contact_id = :chat"),
                 {startId, stopId, chatId});
    // Repeats must go before the split below, or each copy would leave its own pair of remainders.
    m_db.execute(QStringLiteral("DELETE FROM gaps WHERE (rowid NOT IN (SELECT min(rowid) FROM gaps "
                                "GROUP BY contact_id, start_id, end_id)) AND contact_id = :chat"),
                 {chatId});

    // A gap around the range splits in two.
    const QString around = QStringLiteral("start_id < :start AND end_id > :stop AND contact_id = :chat");
    // The outer ends are read before the rows are deleted, since the two remainders are built from
    // them.
    QList<QPair<qint64, qint64>> outer;
    {
        QSqlQuery q(m_db.connection());
        if (m_db.run(q, QStringLiteral("SELECT start_id,end_id FROM gaps WHERE ") + around, {startId, stopId, chatId})) {
            while (q.next())
                outer << qMakePair(q.value(0).toLongLong(), q.value(1).toLongLong());
        }
    }
    m_db.execute(QStringLiteral("DELETE FROM gaps WHERE ") + around, {startId, stopId, chatId});
    // Both comparisons are strict, so each remainder holds at least one id: [1,100] without
    // [40,60] leaves [1,39] and [61,100].
    for (const auto& gap : outer) {
        insert(chatId, gap.first, qint64(startId - 1));
        insert(chatId, qint64(stopId + 1), gap.second);
    }

    // Trim what reaches into the range from below and from above.
    const QString trim = QStringLiteral("UPDATE gaps SET %1 = :v WHERE start_id <= :v AND end_id >= :v "
                                        "AND contact_id = :chat");
    // Cutting [40,60] turns [30,50] into [30,39] here and [50,70] into [61,70] below. The two
    // checks keep startId - 1 and stopId + 1 from wrapping around at the ends of quint64.
    if (startId > 0)
        m_db.execute(trim.arg(QLatin1String("end_id")), {startId - 1, startId - 1, startId - 1, chatId});
    if (stopId < std::numeric_limits<quint64>::max())
        m_db.execute(trim.arg(QLatin1String("start_id")), {stopId + 1, stopId + 1, stopId + 1, chatId});
    // Has no chat condition: reversed rows of every chat go.
    m_db.execute(QStringLiteral("DELETE FROM gaps WHERE start_id > end_id "), {});
    // The result is dropped; the call serves to log the gaps that remain.
    inRange(chatId, 99999999, 0);
}

void HistoryGaps::removeAll(quint32 chatId)
{
    // With the full range both trims in remove are skipped, and its first DELETE does the work.
    remove(chatId, 0, std::numeric_limits<quint64>::max());
}
