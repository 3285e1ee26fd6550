/*
 * Keeps the messages table and gives out its rows as Message objects, id lists or single values. A
 * row has a local id, a server id that is NULL until known, and virtual_server_msg_id, which gives
 * it a place in the chat meanwhile. Deletions go through removeWhere(), which clears the side
 * tables first; moveToNewId() instead carries those rows over to the copy it makes. Reads that
 * build messages pass through load(), which deletes a read message whose lifetime is over, so such
 * a read can also write.
 */
#include "storage/messages/MessageTable.h"

#include "core/Helpers.h"
#include "model/FileDescription.h"
#include "model/MessageData.h"
#include "model/User.h"
#include "storage/database/Database.h"
#include "storage/gaps/HistoryGaps.h"
#include "storage/messages/IdSlices.h"
#include "storage/messages/MessageRow.h"
#include "storage/messages/MessageSideRows.h"
#include "storage/messages/SentTextTable.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <limits>

namespace {

constexpr int kStatusDeleted = Message::Deleted;
constexpr int kStatusRead = Message::Read;

QSharedPointer<Message> shared(Message* m)
{
    return m ? QSharedPointer<Message>(m, deleteLaterDeleter) : QSharedPointer<Message>();
}

// The condition of a row unread for the reader (bound: chat id, reader).
QString unreadCondition()
{
    // server_msg_id > 0 is not true for NULL, so rows without a server id are left out, as are
    // tombstones.
    return QStringLiteral("chat_id = ? AND from_id <> ? AND status NOT IN (%1, %2) AND server_msg_id > 0")
        .arg(kStatusRead)
        .arg(kStatusDeleted);
}

} // namespace

quint64 MessageTable::insert(const NewMessage& r, quint64* virtualIdOut)
{
    // A message without a server id sorts after the newest one the chat holds.
    quint64 virtualId = r.serverId;
    // With 40 as the chat's newest server id, an unsent message gets sort id 40, and so does the
    // next one typed. An empty chat, or a failed read of the maximum, gives 1, so the sort id is
    // never 0.
    if (virtualId == 0)
        virtualId = std::max<quint64>(1, maxServerId(quint32(r.chatId)));
    // Set before the insert runs, so the caller gets a value even when the insert then fails.
    if (virtualIdOut)
        *virtualIdOut = virtualId;
    static const QString sql = QStringLiteral(
        "INSERT INTO messages ( chat_id,date,status,server_msg_id,virtual_server_msg_id,"
        "from_id,file_progress,lifetime,timestamp,is_file,text,upper_text,file_path,"
        "is_system,is_edited,is_verified ) VALUES (:chat_id, :date, :status, "
        ":server_msg_id, :virtual_server_msg_id, :from_id, :file_progress, :lifetime, "
        ":timestamp, :is_file, :text, :upper_text, :filepath, :is_system, :is_edited, "
        ":is_verified)");
    // The values are bound by position and must keep the order of the sixteen placeholders.
    // timestamp is the moment of storing, not the message's date, and lifetimes are counted from
    // it. A system message is stored as verified whatever the caller passed.
    QSqlQuery* q = m_db.runPrepared(
        sql, {r.chatId, r.date, r.status, MessageRow::serverIdValue(r.serverId), virtualId, r.fromId,
              MessageRow::progressText(r.fileProgress), r.lifetime, QDateTime::currentMSecsSinceEpoch(),
              FileDescription::hasMarker(r.text) ? 1 : 0, MessageRow::storedText(r.text),
              MessageRow::searchText(r.text), r.filePath, r.system ? 1 : 0, r.edited ? 1 : 0,
              r.system || r.verified ? 1 : 0});
    // A failed insert gives 0, which callers take as "no row".
    return q ? q->lastInsertId().toULongLong() : 0;
}

Message* MessageTable::create(const NewMessage& row)
{
    quint64 virtualId = 0;
    const quint64 id = insert(row, &virtualId);
    if (id == 0)
        return nullptr;

    // The object is filled from the values just inserted, without reading the row back. A column
    // added to insert() therefore needs its setter here and in MessageRow::read(), or a new
    // message differs from the same one loaded later.
    auto* m = new Message(id);
    m->setChatId(uint(row.chatId));
    m->setDate(QDateTime::fromMSecsSinceEpoch(row.date, Qt::UTC));
    m->setServerId(row.serverId);
    m->setFromId(quint32(row.fromId));
    // The row holds these already: nothing to write back.
    m->setProgress(row.fileProgress, 0, QByteArray(), false);
    m->setFilePath(row.filePath);
    m->setVirtualServerId(virtualId);
    m->setDeathTime(row.lifetime);
    m->setStatus(Message::Status(row.status));
    m->setText(row.text);
    m->setSystem(row.system);
    m->setEdited(row.edited);
    // The same rule as in insert(), so that the object and its row agree.
    m->setVerified(row.system || row.verified);
    return m;
}

bool MessageTable::store(const MessageData& d)
{
    if (d.chatId == 0)
        return false;
    // The values go in by position: a change in the order of NewMessage's members must be followed
    // here.
    return insert({d.chatId, d.text, d.date, d.status, d.serverId, d.lifetime, d.fileProgress, d.fromId, d.filePath,
                   d.isSystem, d.isEdited, d.isVerified})
        != 0;
}

quint64 MessageTable::moveToNewId(quint64 localId)
{
    // A savepoint works alone and inside a caller's transaction alike.
    QSqlQuery q(m_db.connection());
    // Nothing is open yet when this fails, so there is nothing to roll back.
    if (!m_db.run(q, QStringLiteral("SAVEPOINT update_message_id")))
        return 0;
    quint64 newId = 0;
    // The row is copied through a temporary table so that its columns need not be listed here.
    // That table has no primary key, so its id can be set to NULL; inserting the copy into
    // messages then makes SQLite assign a new id.
    bool ok = m_db.run(q, QStringLiteral("CREATE TEMPORARY TABLE tmp AS SELECT * FROM messages where id = %1")
                              .arg(localId))
        && m_db.run(q, QStringLiteral("UPDATE tmp SET id = NULL;"))
        && m_db.run(q, QStringLiteral("INSERT OR REPLACE INTO messages SELECT * FROM tmp;"));
    if (ok) {
        // Both values belong to the INSERT and must be read before q runs its next statement. An
        // unknown localId copies no row, which counts as a failure.
        ok = q.numRowsAffected() == 1; // no such row: nothing to move
        newId = q.lastInsertId().toULongLong();
    }
    // tmp has to go before the next call can create it again. The side rows move last, once the
    // new id is known; a failure in any of these steps undoes the copy as well.
    ok = ok && m_db.run(q, QStringLiteral("DROP TABLE tmp;"))
        && m_db.run(q, QStringLiteral("DELETE FROM messages WHERE id = :id"), {localId})
        && MessageSideRows(m_db).move(localId, newId);
    if (!ok) {
        // ROLLBACK TO undoes the work, tmp included, but leaves the savepoint open. The RELEASE
        // below closes it, after a success as after a failure.
        m_db.run(q, QStringLiteral("ROLLBACK TO update_message_id"));
        newId = 0;
    }
    m_db.run(q, QStringLiteral("RELEASE update_message_id"));
    return newId;
}

void MessageTable::setAutoincrement(quint64 value)
{
    // SQLite gives the next row an id above both seq and the largest id present: with 1000 here
    // and no larger id, the next is 1001. The sequence has no entry for messages before its first
    // insert, and the update then changes nothing.
    m_db.execute(QStringLiteral("UPDATE SQLITE_SEQUENCE SET seq = :value WHERE name = 'messages'"), {value});
}

// The updates of one row by its id or server id say OR FAIL: with the
// default (ABORT) an update inside a transaction keeps an encrypted copy of
// every page it touches in a statement journal, to undo a half-done statement
// on a constraint failure; that copying cost several times the update
// itself. A statement that changes one row checks its constraints before it
// writes anything, so a failure leaves that row as it was either way.
void MessageTable::setServerId(quint64 localId, quint64 serverId)
{
    // The provisional sort id gives way to the real one, so a message typed after 40 and accepted
    // as 57 now sorts as 57. The CASE keeps a Read row from falling back to 3 (Sent) and a
    // tombstone from coming back to life.
    m_db.runPrepared(QStringLiteral("UPDATE OR FAIL messages SET server_msg_id = :server_id, "
                                    "virtual_server_msg_id = :server_id, "
                                    "status = CASE WHEN status IN (%1, %2) THEN status ELSE 3 END WHERE id = :id")
                         .arg(kStatusRead)
                         .arg(kStatusDeleted),
                     {MessageRow::serverIdValue(serverId), serverId, localId});
}

// The WHERE clause enforces the status rules, so no earlier read is needed. Setting Sent on a Read
// row matches nothing and returns 0, while setting Deleted on it passes through the :new_status
// test. A row that has the status already still matches and is counted, unlike in markStatus().
// The values follow their placeholders: the status, the key, then the status again.
int MessageTable::changeStatus(const QString& condition, quint64 key, Message::Status status)
{
    // Read is final except for deletion, and a deleted message never comes back.
    QSqlQuery* q = m_db.runPrepared(QStringLiteral("UPDATE OR FAIL messages SET status = :status WHERE %1 "
                                                   "AND status != %2 "
                                                   "AND (status != %3 OR :new_status = %2)")
                                        .arg(condition)
                                        .arg(kStatusDeleted)
                                        .arg(kStatusRead),
                                    {int(status), key, int(status)});
    return q ? q->numRowsAffected() : 0;
}

bool MessageTable::setStatus(quint64 serverId, Message::Status status)
{
    // 0 means "no server id" and names no row, so it is refused before any statement runs.
    return serverId != 0 && changeStatus(QStringLiteral("server_msg_id = :server_id"), serverId, status) > 0;
}

void MessageTable::setStatusByLocalId(quint64 localId, Message::Status status)
{
    if (localId == 0)
        return;
    changeStatus(QStringLiteral("id = :id"), localId, status);
    // A send given up: the server holds no copy of what it went out with.
    if (status == Message::Error)
        SentTextTable(m_db).forget(localId);
}

void MessageTable::setLifetime(quint64 serverId, quint32 lifetime)
{
    qDebug() << "updateMessageLifetime";
    if (serverId == 0)
        return;
    // The countdown still starts from the row's timestamp, which stays as it is. A read message
    // stored 60 seconds ago that gets lifetime 30 is deleted the next time it is loaded.
    m_db.execute(QStringLiteral("UPDATE OR FAIL messages SET lifetime = :lifetime WHERE server_msg_id = :server_id"),
                 {lifetime, serverId});
}

// The text, its search form and both flags change in one statement, so a reader never finds the
// new text beside the old verification. The row is found by server id alone, whatever its chat.
void MessageTable::setText(quint64 serverId, const QByteArray& text, bool verified)
{
    if (serverId == 0)
        return;
    // An edit that arrives late does not bring back a deleted message's text.
    m_db.execute(QStringLiteral("UPDATE messages SET text = :text, upper_text = :upper, is_edited = 1, "
                                "is_verified = :verified WHERE server_msg_id = :server_id AND status != %1")
                     .arg(kStatusDeleted),
                 {MessageRow::storedText(text), QString::fromUtf8(text).toUpper(), verified ? 1 : 0, serverId});
}

void MessageTable::markEdited(quint64 serverId)
{
    if (serverId == 0)
        return;
    // Sets just the flag: the text and is_verified stay, and a tombstone is flagged too.
    m_db.execute(QStringLiteral("UPDATE messages SET is_edited = 1 WHERE server_msg_id = :server_id"), {serverId});
}

void MessageTable::setFileData(quint64 localId, float progress, const QString& path, const QByteArray& lastIv,
                               qint64 transferredBytes, const QString& error)
{
    // The progress is stored as a percentage, 0.25 as "25", and read() divides it by 100 again.
    // The status is not touched; a finished or failed transfer needs its own status call.
    m_db.execute(QStringLiteral("UPDATE messages SET file_progress = :progress, file_path = :path, "
                                "last_error_string = :error, lastiv = :iv, transferred_bytes = :bytes WHERE id = :id"),
                 {MessageRow::progressText(progress), path, error, lastIv, transferredBytes, localId});
}

bool MessageTable::removeWhere(const QString& condition, const QVariantList& values)
{
    // Inside a caller's transaction (a burst of pushes) it costs no savepoint.
    // What a failed statement leaves is stored all the same: the rows kept
    // for a message go first, and a message that stays without them only
    // forgets which edit it took last, how it went out or its picture links.
    Database::Transaction transaction(m_db);
    // The side rows are found by a subselect on messages, so they must go first: once the messages
    // are deleted the same condition would select nothing. Both steps bind the same values, so the
    // condition has to make sense on the messages columns alone.
    const bool removed = MessageSideRows(m_db).dropOf(condition, values)
        && m_db.runPrepared(QStringLiteral("DELETE FROM messages WHERE ") + condition, values);
    // commit() stands first so that it also runs when a statement failed; the other way round, &&
    // would skip it.
    return transaction.commit().ok() && removed;
}

void MessageTable::removeByLocalId(quint64 localId)
{
    removeWhere(QStringLiteral("id = :id"), {localId});
}

quint64 MessageTable::serverIdOf(quint64 localId)
{
    // A NULL server id and a missing row both give 0. The clamp keeps a negative value from
    // turning into a huge unsigned one.
    return quint64(std::max<qint64>(
        0, m_db.selectValue<qint64>(QStringLiteral("SELECT server_msg_id FROM messages WHERE id = :id"), 0, {localId})));
}

void MessageTable::removeByServerId(quint64 serverId)
{
    removeWhere(QStringLiteral("server_msg_id = :server_id"), {serverId});
}

void MessageTable::removeInChat(quint32 chatId, quint64 serverId)
{
    removeWhere(QStringLiteral("server_msg_id = :server_id AND chat_id = :chat_id"), {serverId, chatId});
}

void MessageTable::markDeleted(quint64 localId)
{
    // The tombstone keeps no text, no pictures and takes no edit (a failed
    // statement leaves what the others did, as removeWhere does).
    Database::Transaction transaction(m_db);
    // The row becomes a tombstone only if its side rows could be dropped. Its server id and sort
    // id are kept, so it holds its place in the chat, and setText() skips it from now on.
    if (MessageSideRows(m_db).dropOf(QStringLiteral("id = :id"), {localId}))
        m_db.execute(QStringLiteral("UPDATE messages SET status = %1, text = :text, upper_text = :upper_text "
                                    "WHERE id = :id")
                         .arg(kStatusDeleted),
                     {QStringLiteral(""), QStringLiteral(""), localId});
    if (!transaction.commit().ok())
        qDebug() << "Message" << localId << "was not made a tombstone";
}

void MessageTable::clearUnsentUploads(quint32 chatId)
{
    // IS NULL is the right test because insert() stores a missing server id as NULL, not 0. An
    // upload that has its server id is kept.
    removeWhere(QStringLiteral("chat_id = :chat_id AND server_msg_id IS NULL AND status = %1")
                    .arg(int(Message::Uploading)),
                {chatId});
}

bool MessageTable::deleteHistory(quint32 chatId, quint64 serverId)
{
    // A failed delete is rolled back with the gaps, also inside a caller's
    // transaction: nothing is cleared.
    Database::Transaction transaction(m_db, Database::Transaction::Nesting::Savepoint);
    // What is missing above the cleared part is still missing.
    HistoryGaps(m_db).remove(chatId, 0, serverId);
    // The applied edits go by server id, the messages by sort id, so unsent messages go too: one
    // with sort id 40 is deleted for serverId 40 and stays for 39. Returning here without commit()
    // leaves the savepoint to be rolled back.
    if (!MessageSideRows(m_db).dropEditsUpTo(chatId, serverId)
        || !removeWhere(QStringLiteral("chat_id = :chat_id AND virtual_server_msg_id <= :id"), {chatId, serverId}))
        return false;
    return transaction.commit().ok();
}

bool MessageTable::removeChat(quint32 chatId)
{
    Database::Transaction transaction(m_db);
    // The bound is the largest signed 64-bit number because SQLite integers are signed; the
    // largest quint64 would not fit. It covers the edits of messages that are no longer stored,
    // which removeWhere() cannot find.
    const bool removed = MessageSideRows(m_db).dropEditsUpTo(chatId, quint64(std::numeric_limits<qint64>::max()))
        && removeWhere(QStringLiteral("chat_id = :chat_id"), {chatId});
    return transaction.commit().ok() && removed;
}

void MessageTable::collect(QSqlQuery& query, Unread& into)
{
    // Relies on the column order of the callers' SELECT: server_msg_id first, is_system second. It
    // appends, so the results of several slices add up in one Unread.
    while (query.next())
        (query.value(1).toInt() != 0 ? into.events : into.messages).append(query.value(0).toULongLong());
}

MessageTable::Unread MessageTable::unreadAmong(quint32 chatId, const QList<quint64>& serverIds, quint32 reader)
{
    Unread unread;
    // candidates() has removed duplicates and 0, so an id is looked up in one slice and not
    // reported twice. %ids is left in the text for IdSlices to fill.
    IdSlices(m_db).run(QStringLiteral("WITH ids(id) AS (VALUES %ids) SELECT server_msg_id, is_system FROM messages "
                                      "WHERE ")
                           + unreadCondition() + QStringLiteral(" AND server_msg_id IN (SELECT id FROM ids)"),
                       candidates(chatId, serverIds), {chatId, reader}, [&unread](const QList<quint64>&, QSqlQuery* q) {
                           // A slice without a query adds nothing and the others still count.
                           // finish() ends the read, so the statement does not stay active after
                           // its rows are taken.
                           if (q) {
                               collect(*q, unread);
                               q->finish();
                           }
                       });
    return unread;
}

QList<quint64> MessageTable::markStatus(quint32 chatId, const QList<quint64>& serverIds, Message::Status status)
{
    // value() gives an empty list when no row of the chat changed.
    return markStatus({{chatId, candidates(chatId, serverIds)}}, status).value(chatId);
}

QHash<quint32, QList<quint64>> MessageTable::markStatus(const QHash<quint32, QList<quint64>>& serverIds,
                                                        Message::Status status)
{
    // Read is final except for deletion, a deleted message never comes back,
    // and a row that has the status already does not change.
    QHash<quint32, QList<quint64>> changed;
    QList<quint64> rows;
    IdSlices slices(m_db);
    // The rows are selected before the update, since afterwards nothing would tell the changed
    // ones from those that had the status before. The status is bound twice, for the two question
    // marks. For Sent, a Sending row is picked, while Sent, Read and Deleted rows are not; for
    // Deleted, a Read row is picked too. DISTINCT drops repeats, as these ids have not been
    // through candidates() when many chats are given.
    slices.runKeys(QStringLiteral("WITH keys(chat, id) AS (VALUES %keys) SELECT DISTINCT m.id, m.chat_id, m.server_msg_id "
                                  "FROM keys JOIN messages m ON m.chat_id = keys.chat AND m.server_msg_id = keys.id "
                                  "WHERE m.status NOT IN (?, %1) AND (m.status != %2 OR ? = %1)")
                       .arg(kStatusDeleted)
                       .arg(kStatusRead),
                   serverIds, {int(status), int(status)}, [&changed, &rows](const QList<quint64>&, QSqlQuery* q) {
                       // The local ids drive the update below; the server ids, grouped by chat,
                       // are the answer to the caller.
                       while (q && q->next()) {
                           rows.append(q->value(0).toULongLong());
                           changed[q->value(1).toUInt()].append(q->value(2).toULongLong());
                       }
                       if (q)
                           q->finish();
                   });
    // The rows found, by their own key.
    slices.run(QStringLiteral("WITH ids(id) AS (VALUES %ids) UPDATE messages SET status = ? "
                              "WHERE id IN (SELECT id FROM ids)"),
               rows, {int(status)});
    return changed;
}

QList<quint64> MessageTable::storedAmong(quint32 chatId, const QList<quint64>& serverIds)
{
    QList<quint64> stored;
    // The status is not tested, so a tombstone counts as stored.
    IdSlices(m_db).run(QStringLiteral("WITH ids(id) AS (VALUES %ids) SELECT server_msg_id FROM messages "
                                      "WHERE chat_id = ? AND server_msg_id IN (SELECT id FROM ids)"),
                       candidates(chatId, serverIds), {chatId}, [&stored](const QList<quint64>&, QSqlQuery* q) {
                           while (q && q->next())
                               stored.append(q->value(0).toULongLong());
                           if (q)
                               q->finish();
                       });
    return stored;
}

QList<quint64> MessageTable::candidates(quint32 chatId, QList<quint64> serverIds)
{
    // Sorting comes first: unique() drops only neighbouring repeats, and the span and the
    // intersection below need ascending ids. 5, 0, 3, 5 becomes 3, 5.
    std::sort(serverIds.begin(), serverIds.end());
    serverIds.erase(std::unique(serverIds.begin(), serverIds.end()), serverIds.end());
    serverIds.removeAll(0);
    if (serverIds.size() <= IdSlices::kLongest)
        return serverIds;
    // Many ids: the chat's rows in their span, read along the index, when
    // there are fewer of them than ids (a report naming ids no row has).
    QSqlQuery* q = m_db.runPrepared(QStringLiteral("SELECT server_msg_id FROM messages WHERE chat_id = ? "
                                                   "AND server_msg_id BETWEEN ? AND ? ORDER BY server_msg_id LIMIT ?"),
                                    {chatId, serverIds.first(), serverIds.last(), serverIds.size() + 1});
    // Narrowing the list only saves work, so when this read fails the full list is still a correct
    // answer.
    if (!q)
        return serverIds;
    QList<quint64> held;
    while (q->next() && held.size() <= serverIds.size())
        held.append(q->value(0).toULongLong());
    q->finish();
    // The LIMIT of one more than the number of ids shows when the span holds too many rows: for
    // 1000 ids, 1001 rows read means the ids are used as they are, while 200 rows are intersected
    // with them.
    if (held.size() > serverIds.size())
        return serverIds;
    QList<quint64> both;
    // Both lists are ascending, the first through ORDER BY, as set_intersection() requires. An id
    // occurs once in serverIds, so it comes out once even if two rows share it.
    std::set_intersection(held.cbegin(), held.cend(), serverIds.cbegin(), serverIds.cend(), std::back_inserter(both));
    return both;
}

MessageTable::Unread MessageTable::unreadUpTo(quint32 chatId, quint64 serverId, quint32 reader)
{
    Unread unread;
    QSqlQuery q(m_db.connection());
    // Uses the same sort id bound as deleteHistory(), so it has to be asked before that deletes
    // the rows. A failed query gives two empty lists, the same as nothing unread.
    if (m_db.run(q, QStringLiteral("SELECT server_msg_id, is_system FROM messages WHERE ") + unreadCondition()
                        + QStringLiteral(" AND virtual_server_msg_id <= :id"),
                 {chatId, reader, serverId}))
        collect(q, unread);
    return unread;
}

Message* MessageTable::load(const QSqlQuery& q, const MessageRow::Columns& columns, quint32 chatId)
{
    // Lifetimes take effect here, when a row is loaded. Reads that fetch bare ids, such as
    // unsentIds(), do not make this check.
    if (MessageRow::hasExpired(q, columns)) {
        removeByLocalId(q.value(columns.id).toULongLong());
        return nullptr;
    }
    return MessageRow::read(q, columns, chatId);
}

QSharedPointer<Message> MessageTable::last(quint32 chatId)
{
    QSqlQuery q(m_db.connection());
    // SQLite sorts NULL lowest, so with DESC a row without a server id comes up only when no row
    // has one.
    const bool ok = chatId == 0
        ? m_db.run(q, QStringLiteral("SELECT * FROM messages ORDER BY server_msg_id DESC LIMIT 1"))
        : m_db.run(q, QStringLiteral("SELECT * FROM messages WHERE chat_id = :chat_id "
                                     "ORDER BY server_msg_id DESC LIMIT 1"), {chatId});
    if (!ok)
        return {};
    if (!q.next()) {
        qDebug() << "query is empty";
        return {};
    }
    // The positions are taken from the executed query's own record. The result is also null when
    // load() finds the message expired.
    return shared(load(q, MessageRow::Columns(q.record()), chatId));
}

quint64 MessageTable::maxServerId(quint32 chatId)
{
    // A failed read looks like an empty chat here; a caller that must tell them apart uses
    // readMaxServerId().
    return readMaxServerId(chatId).value_or(0);
}

std::optional<quint64> MessageTable::readMaxServerId(quint32 chatId)
{
    QSqlQuery* q = chatId == 0
        ? m_db.runPrepared(QStringLiteral("SELECT max(server_msg_id) AS server_msg_id FROM messages"))
        : m_db.runPrepared(QStringLiteral("SELECT max(server_msg_id) AS server_msg_id FROM messages "
                                          "WHERE chat_id = :chat_id"), {chatId});
    if (!q)
        return std::nullopt;
    // An aggregate always gives one row; its NULL (no messages) reads as 0.
    const std::optional<quint64> id = q->next() ? std::optional<quint64>(q->value(0).toULongLong()) : std::nullopt;
    // The value is copied out before finish(), because the result row is gone afterwards.
    q->finish();
    return id;
}

qint64 MessageTable::minServerId(quint32 chatId)
{
    QElapsedTimer timer;
    timer.start();
    // Unlike max(), this must keep out any ids of 0 or below, which would otherwise win. 0 is the
    // default passed for a chat with no server message.
    const qint64 id = chatId == 0
        ? m_db.selectValue<qint64>(QStringLiteral("SELECT min(server_msg_id) AS server_msg_id FROM messages "
                                                  "WHERE server_msg_id > 0"), 0)
        : m_db.selectValue<qint64>(QStringLiteral("SELECT min(server_msg_id) AS server_msg_id FROM messages "
                                                  "WHERE chat_id = :chat_id AND server_msg_id > 0"), 0, {chatId});
    qDebug() << "MIN: " << id << "get min id time:" << timer.elapsed();
    return id;
}

QList<QSharedPointer<Message>> MessageTable::unsent(quint32 chatId)
{
    // Status 2 is Sending. Ordering by local id gives the order of storing, and a row that
    // moveToNewId() renewed comes last. None of these rows is dropped as expired, since that
    // happens to Read ones alone.
    return chatId == 0
        ? loadAll(QStringLiteral("SELECT * FROM messages WHERE status = 2 ORDER BY id ASC"), {})
        : loadAll(QStringLiteral("SELECT * FROM messages WHERE chat_id = :chat_id AND status = 2 ORDER BY id ASC"),
                  {chatId});
}

QList<quint64> MessageTable::unsentIds(quint32 chatId)
{
    QList<quint64> ids;
    // Reads the ids without building messages; a failed statement gives an empty list.
    QSqlQuery* q = m_db.runPrepared(
        QStringLiteral("SELECT id FROM messages WHERE chat_id = :chat_id AND status = 2 ORDER BY id ASC"), {chatId});
    while (q && q->next())
        ids.append(q->value(0).toULongLong());
    return ids;
}

quint64 MessageTable::refusedAsSent(quint32 chatId, quint32 fromId, quint64 serverId, const QString& encryptedText,
                                    const QByteArray& text)
{
    // The sort id of an unsent row is the newest server id held when it was typed, so the server's
    // id must be larger: a row typed after 40 can match 41, not 40. A kept digest matches a
    // Sending or a Sent row. The comparison by text is for Sent rows with no kept digest, so a
    // message with the same words but another encrypted text is not taken. Repeated equal texts
    // are matched oldest first.
    return m_db.selectValue<quint64>(
        QStringLiteral("SELECT id FROM messages WHERE chat_id = :chat_id AND from_id = :from_id "
                       "AND server_msg_id IS NULL AND status IN (%1, %2) AND virtual_server_msg_id < :server_id "
                       "AND (id IN (SELECT local_id FROM sent_texts WHERE digest = :digest) "
                       "OR (status = %2 AND text = :text "
                       "AND NOT EXISTS (SELECT 1 FROM sent_texts WHERE local_id = messages.id))) "
                       "ORDER BY id ASC LIMIT 1")
            .arg(int(Message::Sending))
            .arg(int(Message::Sent)),
        0, {chatId, fromId, serverId, SentTextTable::digest(encryptedText), MessageRow::storedText(text)});
}

quint64 MessageTable::storedCopyOf(quint32 chatId, quint32 fromId, quint64 localId, quint64 typedAfter,
                                   const QByteArray& text)
{
    // Text is compared in its Base64 form, so equality means equal bytes. id > :id asks for a row
    // stored later than the local one, and the lowest server id wins when several fit. localId is
    // bound twice, at the place of each :id.
    return m_db.selectValue<quint64>(
        QStringLiteral("SELECT server_msg_id FROM messages WHERE chat_id = :chat_id AND from_id = :from_id "
                       "AND server_msg_id > :after AND id > :id AND text = :text AND is_verified = 1 "
                       "AND NOT EXISTS (SELECT 1 FROM sent_texts WHERE local_id = :id) "
                       "ORDER BY server_msg_id ASC LIMIT 1"),
        0, {chatId, fromId, typedAfter, localId, MessageRow::storedText(text), localId});
}

QList<QSharedPointer<Message>> MessageTable::unfinishedUploads(quint32 chatId)
{
    // User::getMyId() limits this to own messages, and is_file to texts that carried the file
    // marker when they were inserted.
    return loadAll(QStringLiteral("SELECT * FROM messages WHERE chat_id = :chat_id AND status = %1 "
                                  "AND server_msg_id IS NULL AND is_file = 1 AND from_id = :me ORDER BY id ASC")
                       .arg(int(Message::Uploading)),
                   {chatId, User::getMyId()});
}

QList<QSharedPointer<Message>> MessageTable::loadAll(const QString& sql, const QVariantList& values)
{
    QList<QSharedPointer<Message>> result;
    QSqlQuery q(m_db.connection());
    if (!m_db.run(q, sql, values))
        return result;
    // The positions are the same for the whole result, so they are looked up once before the loop.
    const MessageRow::Columns columns(q.record());
    // Columns has no chat id because read() is given it. The statement must therefore select
    // chat_id as well, which SELECT * does.
    const int chatColumn = q.record().indexOf(QStringLiteral("chat_id"));
    // An expired row is deleted by load() and left out, so the list can be shorter than the
    // result. A failed statement gives an empty list.
    while (q.next()) {
        if (Message* m = load(q, columns, quint32(q.value(chatColumn).toUInt())))
            result.append(shared(m));
    }
    return result;
}

QList<quint64> MessageTable::undeliveredIds(quint32 chatId)
{
    QList<quint64> ids;
    QSqlQuery q(m_db.connection());
    // Status 3 is Sent. The reader's own messages are excluded, since for them that status speaks
    // of sending, not of receiving.
    if (m_db.run(q, QStringLiteral("SELECT server_msg_id FROM messages WHERE chat_id = :chat_id "
                                   "AND NOT from_id = :me AND status = 3"), {chatId, User::getMyId()})) {
        while (q.next())
            ids.append(q.value(0).toULongLong());
    }
    return ids;
}

quint32 MessageTable::sender(quint64 serverId)
{
    // The lookup spans the chats; senderInChat() is the one to use when an id from another chat
    // must not match.
    return serverId == 0 ? 0
                         : quint32(m_db.selectValue<qint64>(
                               QStringLiteral("SELECT from_id FROM messages WHERE server_msg_id = :server_id"), 0,
                               {serverId}));
}

quint32 MessageTable::senderInChat(quint32 chatId, quint64 serverId)
{
    // A message stored in a different chat gives 0, the same as one not stored.
    return serverId == 0 ? 0
                         : quint32(m_db.selectValue<qint64>(
                               QStringLiteral("SELECT from_id FROM messages WHERE server_msg_id = :server_id "
                                              "AND chat_id = :chat_id"),
                               0, {serverId, chatId}));
}
