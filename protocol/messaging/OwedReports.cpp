/*
 * Writes what is owed to the store inside a transaction, sends it from the transaction's
 * afterCommit hook, and takes it out of the store when the server's answer is a success. Beside
 * the store, m_added and m_readAdded hold ids whose commit is still to come, and m_deliveredOut
 * and m_readOut those sent and unanswered, which the send paths filter out. A refusal sets flags
 * that make the next report read the store instead of memory, and starts a timer that ends in
 * sendAll. Without storage, reports go straight out and a refusal is not followed up.
 */
#include "protocol/messaging/OwedReports.h"

#include "protocol/ServerError.h"
#include "protocol/messaging/MessagingContext.h"
#include "storage/messages/OwedReportTable.h"

#include <QDebug>
#include <QJsonArray>
#include <QTimer>

#include <algorithm>

namespace {

// QJsonValue has no unsigned 64-bit form, hence the cast; it keeps ids up to 2^63-1 as they are.
QJsonArray jsonIds(const QList<quint64>& ids)
{
    QJsonArray array;
    for (quint64 id : ids)
        array.append(qint64(id));
    return array;
}

// Takes the ids of the chat that drop says so out of owed.
template <typename Drop>
void dropFrom(OwedReports::ByChat& owed, quint32 chatId, Drop drop)
{
    const auto it = owed.find(chatId);
    if (it == owed.end())
        return;
    // Kept ids hold their order: {5, 7, 9} with a drop of id <= 7 leaves {9}. A chat left with no
    // ids loses its entry too.
    it->erase(std::remove_if(it->begin(), it->end(), drop), it->end());
    if (it->isEmpty())
        owed.erase(it);
}

} // namespace

// Nothing to load here: the store is read when a connection is new.
OwedReports::OwedReports(MessagingContext& context, QObject* parent) : QObject(parent), m_context(context) {}

void OwedReports::oweDelivered(quint32 chatId, const QList<quint64>& ids, Database::Transaction& transaction)
{
    if (!m_context.tables || ids.isEmpty())
        return;
    OwedReportTable(*m_context.tables.database).oweDelivered(chatId, ids);
    m_added[chatId].append(ids);
    reportAfterCommit(transaction);
}

void OwedReports::oweSkipped(quint32 chatId, quint64 id, Database::Transaction& transaction, Report report)
{
    // With no store to keep it for later, an AfterSignIn report is dropped here and an AfterCommit
    // one is sent at once.
    if (!m_context.tables) {
        if (report == Report::AfterCommit)
            reportDelivered(chatId, {id});
        return;
    }
    OwedReportTable(*m_context.tables.database).oweDelivered(chatId, {id}, OwedReportTable::Read::WhenReadPast);
    // The id stays out of m_added, so this commit does not report it; it goes when the whole store
    // is next read, by sendAll or after a refusal.
    if (report == Report::AfterSignIn)
        return;
    m_added[chatId].append(id);
    reportAfterCommit(transaction);
}

void OwedReports::reportAfterCommit(Database::Transaction& transaction)
{
    // The first call registers the hook and later ones just add to m_added, so three messages
    // stored in one burst make one request. The flag has to be cleared by the hook or by
    // deliveredLost, or no later commit would report.
    if (std::exchange(m_deliveredWaiting, true))
        return;
    transaction.afterCommit([this] {
        m_deliveredWaiting = false;
        // m_added is emptied before sendDelivered runs, which would otherwise take these ids for
        // ones still waiting on a commit.
        sendDelivered(std::exchange(m_added, {}));
    });
}

void OwedReports::deliveredLost()
{
    m_deliveredWaiting = false;
    m_added.clear();
}

void OwedReports::reportDelivered(quint32 chatId, const QList<quint64>& ids)
{
    if (ids.isEmpty())
        return;
    if (!m_context.tables) {
        m_context.send({{QStringLiteral("action"), QStringLiteral("set_messages_delivered")},
                        {QStringLiteral("ids"), jsonIds(ids)}});
        return;
    }
    Database::Transaction transaction(m_context.tables.database);
    oweDelivered(chatId, ids, transaction);
    m_context.accepted(transaction.commit(), "delivered reports owed", [this] { deliveredLost(); });
}

void OwedReports::forget(quint32 chatId, const QList<quint64>& ids)
{
    if (!m_context.tables || ids.isEmpty())
        return;
    OwedReportTable(*m_context.tables.database).forget(chatId, ids);
    const QSet<quint64> gone(ids.cbegin(), ids.cend());
    // The ids leave memory as well as the store, or the hook of a commit still to come would
    // report messages that are gone.
    dropFrom(m_added, chatId, [&gone](quint64 id) { return gone.contains(id); });
    dropFrom(m_readAdded, chatId, [&gone](quint64 id) { return gone.contains(id); });
}

void OwedReports::forgetUpTo(quint32 chatId, quint64 upTo)
{
    if (!m_context.tables)
        return;
    OwedReportTable(*m_context.tables.database).forgetUpTo(chatId, upTo);
    dropFrom(m_added, chatId, [upTo](quint64 id) { return id <= upTo; });
    dropFrom(m_readAdded, chatId, [upTo](quint64 id) { return id <= upTo; });
}

void OwedReports::sendDelivered(ByChat owed)
{
    if (!m_context.tables)
        return;
    // After a refusal, and for a new connection, everything owed goes: the
    // store holds it, without what a commit still to come will report.
    if (std::exchange(m_deliveredStored, false)) {
        // The ids passed in were stored by their own commit, so the store's list can replace them.
        // With 5, 6 and 8 in the store and 8 in m_added, 5 and 6 go now and 8 goes with its
        // commit.
        owed = OwedReportTable(*m_context.tables.database).delivered();
        for (auto it = m_added.cbegin(); it != m_added.cend(); ++it) {
            const QSet<quint64> coming(it.value().cbegin(), it.value().cend());
            dropFrom(owed, it.key(), [&coming](quint64 id) { return coming.contains(id); });
        }
    }
    QList<quint64> ids;
    for (auto it = owed.begin(); it != owed.end();) {
        QList<quint64>& chatIds = it.value();
        // owed itself is trimmed, as the answer settles exactly what is left in it. With owed {1:
        // [5, 6], 2: [9]} and 6 already out, the request names 5 and 9, and chat 1 keeps just 5.
        chatIds.erase(std::remove_if(chatIds.begin(), chatIds.end(),
                                     [this](quint64 id) { return m_deliveredOut.contains(id); }),
                      chatIds.end());
        ids.append(chatIds);
        it = chatIds.isEmpty() ? owed.erase(it) : std::next(it);
    }
    if (ids.isEmpty())
        return;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    // Sent nowhere (no connection): owed still, it goes after the next sign-in.
    if (!m_context.send({{QStringLiteral("action"), QStringLiteral("set_messages_delivered")},
                         {QStringLiteral("ids"), jsonIds(ids)}},
                        [this, owed](const QJsonObject& reply) { onDeliveredAnswer(reply, owed); }))
        return;
    // Marked only once the request has an id: ids marked without one would get no answer to free
    // them and be held back until the connection is lost.
    for (quint64 id : ids)
        m_deliveredOut.insert(id);
}

void OwedReports::onDeliveredAnswer(const QJsonObject& reply, const ByChat& sent)
{
    // Freed whatever the answer says, so that a refused id passes the filter in sendDelivered when
    // it is tried again.
    for (const QList<quint64>& chatIds : sent) {
        for (quint64 id : chatIds)
            m_deliveredOut.remove(id);
    }
    // Whatever else the answer carries, a success means the messages are delivered.
    const bool refused = ServerError::isError(reply);
    answered(refused);
    if (refused || !m_context.tables)
        return;
    // The reports settled and the messages marked delivered: one commit for the whole answer.
    Database::Transaction transaction(m_context.tables.database);
    OwedReportTable(*m_context.tables.database).deliveredTaken(sent);
    if (m_deliveredTaken)
        m_deliveredTaken(sent);
    // Not stored: they are told again, which the server takes as often as it comes.
    m_context.accepted(transaction.commit(), "delivered reports taken");
}

void OwedReports::reportRead(quint32 chatId, const QList<quint64>& ids)
{
    if (!m_context.tables) {
        sendReadIds(chatId, ids, false);
        return;
    }
    Database::Transaction transaction(m_context.tables.database);
    OwedReportTable owed(*m_context.tables.database);
    QList<quint64>& added = m_readAdded[chatId];
    added += ids;
    // The highest id tells how far the user has read: for ids {4, 9}, readPast is asked with 9.
    // The check is needed because max_element of an empty list gives an end iterator, which must
    // not be dereferenced.
    if (!ids.isEmpty())
        added += owed.readPast(chatId, *std::max_element(ids.cbegin(), ids.cend()));
    owed.oweRead(chatId, ids);
    // The reads the commit owes go; after a refusal, all the chat owes.
    transaction.afterCommit([this, chatId] {
        // Several calls for a chat may share one commit: the first hook takes all their ids, and
        // the later ones find an empty list and send nothing from it.
        const QList<quint64> owedNow = m_readAdded.take(chatId);
        if (std::exchange(m_readStored, false))
            sendRead(chatId, OwedReportTable(*m_context.tables.database).read(chatId));
        else
            sendRead(chatId, owedNow);
    });
    // Not stored as owed: the user has read them all the same, and the report goes once.
    m_context.accepted(transaction.commit(), "read reports owed", [this, chatId, ids] {
        // Left in place, these ids would be reported a second time by the chat's next commit.
        m_readAdded.remove(chatId);
        sendReadIds(chatId, ids, false);
    });
}

// Ids sent but not yet answered still count, as they leave the store only with readTaken.
int OwedReports::readOwed(quint32 chatId)
{
    return m_context.tables ? OwedReportTable(*m_context.tables.database).read(chatId).size() : 0;
}

void OwedReports::sendRead(quint32 chatId, QList<quint64> ids)
{
    // Sorted first because unique drops only neighbouring duplicates: [9, 4, 9] becomes [4, 9],
    // and with 4 already out, [9] goes.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    ids.erase(std::remove_if(ids.begin(), ids.end(), [this](quint64 id) { return m_readOut.contains(id); }),
              ids.end());
    if (!ids.isEmpty())
        sendReadIds(chatId, ids, true);
}

// owed says whether the ids are in the store. If so, they are marked as out, settled on success
// and tried again on refusal; if not, the answer just goes to m_readAnswer.
void OwedReports::sendReadIds(quint32 chatId, const QList<quint64>& ids, bool owed)
{
    const quint64 request = m_context.send(
        {{QStringLiteral("action"), QStringLiteral("set_messages_read")}, {QStringLiteral("ids"), jsonIds(ids)}},
        [this, chatId, ids, owed](const QJsonObject& reply) {
            for (quint64 id : ids)
                m_readOut.remove(id);
            const bool refused = ServerError::isError(reply);
            // A refused report that was not stored counts as no refusal here, since a retry would
            // find nothing of it in the store.
            answered(refused && owed);
            if (owed && !refused) {
                Database::Transaction transaction(m_context.tables.database);
                OwedReportTable(*m_context.tables.database).readTaken(chatId, ids);
                m_context.accepted(transaction.commit(), "read reports taken");
            }
            // Told last, refusals included, so that a readOwed asked from the callback no longer
            // counts ids just settled.
            if (m_readAnswer)
                m_readAnswer(reply, chatId, ids);
        });
    if (request && owed) {
        for (quint64 id : ids)
            m_readOut.insert(id);
    }
}

void OwedReports::answered(bool refused)
{
    if (!refused) {
        m_retryMs = kFirstRetryMs;
        return;
    }
    qWarning() << "A delivered or read report was refused; it goes again in" << m_retryMs << "ms";
    m_deliveredStored = true;
    m_readStored = true;
    retryLater();
}

void OwedReports::retryLater()
{
    // Refusals that come while a timer runs share it, and the wait doubles once for them all.
    if (m_retryPending)
        return;
    m_retryPending = true;
    const quint64 connection = m_connection;
    QTimer::singleShot(m_retryMs, this, [this, connection] {
        // Returns before touching m_retryPending, which by now may belong to a timer of the newer
        // connection.
        if (connection != m_connection)
            return;
        m_retryPending = false;
        sendAll();
    });
    // The waits run 2000, 4000, 8000, 16000, 32000 and then 60000 ms, where doubling would give
    // 64000; a report that is taken starts them over.
    m_retryMs = std::min(2 * m_retryMs, kLongestRetryMs);
}

void OwedReports::sendAll()
{
    if (!m_context.tables)
        return;
    // The flag is what makes the empty call below read the whole store; without it, nothing would
    // be sent.
    m_deliveredStored = true;
    sendDelivered({});
    // The loop below tells what every chat owes, so the next reportRead need not read the store
    // again unless a refusal sets the flag anew.
    m_readStored = false;
    OwedReportTable owed(*m_context.tables.database);
    for (quint32 chatId : owed.chatsOwingRead())
        sendRead(chatId, owed.read(chatId));
}

void OwedReports::connectionLost()
{
    // No answer will free these ids any more; left here, they would be filtered out of the reports
    // after the next sign-in.
    m_deliveredOut.clear();
    m_readOut.clear();
    deliveredLost();
    m_deliveredStored = false;
    m_readStored = false;
    m_readAdded.clear();
    // Makes a timer still running do nothing when it fires, which is why m_retryPending can be
    // cleared right away and a new retry planned beside it.
    ++m_connection;
    m_retryPending = false;
    m_retryMs = kFirstRetryMs;
}
