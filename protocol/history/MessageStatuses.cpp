/*
 * Asks the server for message states and for history counts, and brings the answers to the tables,
 * the chats and the signals. States are written in one transaction and shown in the chat after its
 * commit. Requests for counts are remembered by request id, separately for the statistics signal
 * and for callers of countTotal. A reply takes its id out again, and a lost connection ends
 * whatever still waits, so a reply that comes after that finds no entry and is dropped.
 */
#include "protocol/history/MessageStatuses.h"

#include "model/Chat.h"
#include "protocol/JsonNumbers.h"
#include "protocol/ServerError.h"
#include "protocol/messaging/MessagingContext.h"
#include "protocol/history/HistoryTables.h"
#include "storage/database/Database.h"
#include "storage/gaps/HistoryGaps.h"
#include "storage/history/HistoryQueries.h"
#include "storage/messages/MessageTable.h"

#include <QDebug>
#include <QJsonArray>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

namespace {

// The messages the reply's "message_ranges" counts in all ({chat id: [{"messages": n}]});
// none when it is of another shape.
std::optional<qint64> countedInRanges(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    // For example, {"7": [{"messages": 3}, {"messages": 2}], "9": []} gives 5. An empty object
    // gives 0, which differs from none: nothing is missing, as opposed to an unreadable answer.
    qint64 counted = 0;
    const QJsonObject ranges = value.toObject();
    for (auto it = ranges.constBegin(); it != ranges.constEnd(); ++it) {
        if (!it.value().isArray())
            return std::nullopt;
        for (const QJsonValue& range : it.value().toArray()) {
            // One bad entry rejects the whole answer, because a partial sum would report too few
            // missing messages.
            const qint64 messages = range.isObject() ? JsonNumbers::count(range.toObject(), "messages") : -1;
            if (messages < 0)
                return std::nullopt;
            counted += messages;
            if (counted > qint64(JsonNumbers::kMaxId))
                return std::nullopt;
        }
    }
    return counted;
}

} // namespace

MessageStatuses::MessageStatuses(MessagingContext& context, const HistoryTables& tables, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_tables(tables)
{
}

// The reply handler carries chatId because the request itself sends just the message ids. An empty
// list is still sent.
void MessageStatuses::getMessagesStatus(const QList<quint64>& ids, quint32 chatId)
{
    QJsonArray array;
    for (quint64 id : ids)
        array.append(qint64(id));
    m_context.send({{QStringLiteral("action"), QStringLiteral("get_messages_statuses")},
                    {QStringLiteral("ids"), array}},
                   [this, chatId](const QJsonObject& reply) { onMessagesStatuses(reply, chatId); });
}

void MessageStatuses::onMessagesStatuses(const QJsonObject& reply, quint32 chatId)
{
    // The chat is looked up when the reply arrives, since it may have gone while the request was
    // out.
    const QSharedPointer<Chat> c = m_context.directory.chat(chatId);
    if (ServerError::isError(reply) || !c || !m_tables)
        return;
    QMap<quint64, Message::Status> statuses;
    QMap<quint64, quint32> lifetimes;
    Database::Transaction transaction(m_tables.database);
    const QJsonObject states = reply.value(QLatin1String("statuses")).toObject();
    for (auto it = states.constBegin(); it != states.constEnd(); ++it) {
        // Message::Error serves here as the mark for an unknown text, so this path does not store
        // it as a state.
        const QString text = it.value().toString();
        // A state this client does not know is skipped.
        const Message::Status status = text == QLatin1String("sent")          ? Message::Sent
                                       : text == QLatin1String("delivered") ? Message::Delivered
                                       : text == QLatin1String("read")      ? Message::Read
                                                                            : Message::Error;
        if (status == Message::Error)
            continue;
        // JSON object keys are strings, so the id is parsed from the key; 0 means it could not be
        // read, and the entry is passed over while the others still apply.
        const quint64 id = JsonNumbers::id(QJsonValue(it.key()));
        if (id == 0)
            continue;
        m_tables.messages->setStatus(id, status);
        statuses.insert(id, status);
    }
    // A lifetime of 0 means the message has none: it is never a deletion.
    const QJsonObject times = reply.value(QLatin1String("lifetimes")).toObject();
    for (auto it = times.constBegin(); it != times.constEnd(); ++it) {
        const quint64 id = JsonNumbers::id(QJsonValue(it.key()));
        if (id == 0)
            continue;
        // A lifetime of 0 is stored and handed to the chat like any other value, whereas an id of
        // 0 drops the entry.
        const quint32 lifetime = JsonNumbers::u32(it.value());
        m_tables.messages->setLifetime(id, lifetime);
        lifetimes.insert(id, lifetime);
    }
    // The chat is changed after the commit so that it does not show states the tables failed to
    // keep. The lambda holds its own copies of both maps and a strong pointer to the chat, so they
    // outlive this function's locals.
    transaction.afterCommit([c, lifetimes, statuses] {
        c->updateMessageLifetimes(lifetimes);
        c->updateMessageStatus(statuses);
    });
    // Not stored: the chat keeps what it shows, and the next check asks again.
    m_context.accepted(transaction.commit(), "message states");
}

void MessageStatuses::getMessagesStats(bool connected)
{
    if (!connected) {
        emit messagesStatsFailed(tr("the client is not connected to the server"));
        return;
    }
    QJsonObject ranges;
    const auto chats = m_context.directory.chats();
    for (auto it = chats.cbegin(); it != chats.cend(); ++it) {
        const QSharedPointer<Chat> c = it.value().toStrongRef();
        // A chat that has expired, or that has no last message id, has no range to look for gaps
        // in.
        if (!c || !m_tables || c->getLastMessageId() == 0)
            continue;
        QJsonArray gaps;
        for (const MsgGap& gap : m_tables.gaps->inRange(c->getId(), c->getLastMessageId(), 1))
            gaps.append(QJsonObject{{QStringLiteral("start_id"), qint64(gap.startId)},
                                    {QStringLiteral("end_id"), qint64(gap.endId)}});
        // A chat without gaps is left out. If no chat has gaps the object is empty, and the
        // request still goes out to obtain the total.
        if (!gaps.isEmpty())
            ranges.insert(QString::number(c->getId()), gaps);
    }
    // The answer is known by the request it answers (its id is had once sent).
    const auto requestId = std::make_shared<quint64>(0);
    const quint64 id = m_context.send({{QStringLiteral("action"), QStringLiteral("get_messages_stats")},
                                       {QStringLiteral("message_ranges"), ranges}},
                                      [this, requestId](const QJsonObject& reply) {
                                          // The handler is built before send returns the id, so it
                                          // holds a shared cell that is filled right afterwards
                                          // and read when the reply comes.
                                          onMessagesStats(reply, *requestId);
                                      });
    *requestId = id;
    if (id == 0) {
        emit messagesStatsFailed(tr("the client is not connected to the server"));
        return;
    }
    // The id is registered after send returns, which relies on the reply not being handled inside
    // send: onMessagesStats would drop an id it does not find here.
    m_statsAwaited.insert(id);
}

void MessageStatuses::connectionLost()
{
    // The waiting callbacks are moved out first, because one of them may call countTotal again and
    // insert into the hash while this loop runs.
    const auto totals = std::exchange(m_totalsAwaited, {});
    for (const auto& done : totals)
        done(std::nullopt);
    if (m_statsAwaited.isEmpty())
        return;
    // Cleared before the signal, so a slot that asks again at once keeps its new entry. Several
    // waiting requests end in one failure signal.
    m_statsAwaited.clear();
    emit messagesStatsFailed(tr("the connection was lost"));
}

// Sends no ranges, since the caller wants just the total. The callback gets none on a refusal, an
// unreadable total, a failed send or a lost connection.
void MessageStatuses::countTotal(std::function<void(std::optional<qint64>)> done)
{
    const auto requestId = std::make_shared<quint64>(0);
    const quint64 id = m_context.send({{QStringLiteral("action"), QStringLiteral("get_messages_stats")},
                                       {QStringLiteral("message_ranges"), QJsonObject()}},
                                      [this, requestId](const QJsonObject& reply) {
                                          // Taking the callback out makes it run once; after
                                          // connectionLost has already answered it, take returns
                                          // an empty function.
                                          const auto done = m_totalsAwaited.take(*requestId);
                                          if (!done)
                                              return;
                                          const qint64 total = ServerError::isError(reply)
                                              ? -1
                                              : JsonNumbers::count(reply, "total");
                                          done(total < 0 ? std::nullopt : std::optional<qint64>(total));
                                      });
    *requestId = id;
    if (id == 0) {
        // Here the callback runs before countTotal returns, so a caller must be ready for an
        // immediate answer.
        done(std::nullopt);
        return;
    }
    m_totalsAwaited.insert(id, std::move(done));
}

void MessageStatuses::onMessagesStats(const QJsonObject& reply, quint64 requestId)
{
    if (!m_statsAwaited.remove(requestId))
        return;
    // A refusal is no count: read as 0 of 0 it would pass for a finished sync.
    if (ServerError::isError(reply)) {
        const QString type = reply.value(QLatin1String("type")).toString();
        qWarning() << "messages stats refused" << type;
        emit messagesStatsFailed(type.isEmpty() ? tr("the server refused the request") : type);
        return;
    }
    // Nor is an answer of another shape, or one that misses more messages than there are.
    const std::optional<qint64> counted = countedInRanges(reply.value(QLatin1String("message_ranges")));
    // The progress counts in int: a total past it is no count this client can show.
    const qint64 total = JsonNumbers::count(reply, "total");
    // With a total of 100, a count of 120 missing is refused, while 30 passes and is reported
    // below as 100 and 70.
    if (!counted || total < 0 || *counted > total || total > std::numeric_limits<int>::max()) {
        qWarning() << "messages stats: an answer of another shape";
        emit messagesStatsFailed(tr("the server's answer could not be read"));
        return;
    }
    const qint64 missing = *counted;
    // The local count goes to the log alone; the progress reported comes from the server's
    // numbers.
    const qint64 local =
        m_tables ? m_tables.queries->countInRange(1, m_tables.messages->maxServerId(0)) : 0;
    qDebug() << "messages stats" << total << missing << local;
    // Both casts fit: total is bounded by the check above, and missing lies between 0 and total.
    emit messagesStatsReceived(int(total), int(total - missing));
}
