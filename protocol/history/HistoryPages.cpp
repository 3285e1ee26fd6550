#include "protocol/history/HistoryPages.h"

#include "core/ThreadPool.h"
#include "model/Chat.h"
#include "model/User.h"
#include "protocol/ServerError.h"
#include "protocol/Signatures.h"
#include "protocol/history/HistoryMessageDecoder.h"
#include "protocol/messaging/MessagingContext.h"
#include "protocol/history/HistoryTables.h"
#include "storage/database/Database.h"
#include "storage/messages/MessageTable.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QJsonDocument>

#include <algorithm>
#include <future>

namespace {

quint64 idOf(const QJsonValue& value)
{
    return value.toObject().value(QLatin1String("id")).toVariant().toULongLong();
}

// Unwraps every key of the page once, side by side on the pool; a key's
// future is ready when its slot is filled. Without a pool the keys are
// unwrapped here, in turn, and there is nothing to wait for.
std::vector<std::shared_future<void>> unwrapKeys(ThreadPool* pool, const QJsonObject& keys, EVP_PKEY* privateKey,
                                                 HistoryPageKeys& out)
{
    out.table.resize(std::size_t(keys.size()));
    std::vector<std::shared_future<void>> ready;
    ready.reserve(pool ? std::size_t(keys.size()) : 0);
    int position = 0;
    for (auto it = keys.constBegin(); it != keys.constEnd(); ++it, ++position) {
        out.index.insert(it.key().toLongLong(), position);
        SecureBuffer* slot = &out.table[std::size_t(position)];
        const QByteArray wrapped = Signatures::fromBase64(it.value().toString());
        if (pool)
            ready.push_back(pool->enqueue(&HistoryMessageDecoder::unwrapHistoryKey, slot, wrapped, privateKey).share());
        else
            HistoryMessageDecoder::unwrapHistoryKey(slot, wrapped, privateKey);
    }
    return ready;
}

// Decrypts one message once its key is unwrapped. The keys were queued
// before every message, so the unwrap awaited here runs on another worker
// or has run.
MessageData decryptWhenKeyed(const QJsonObject& object, quint32 chatId, const HistoryPageKeys& keys,
                             const std::vector<std::shared_future<void>>& keysReady)
{
    const int position = keys.index.value(object.value(QLatin1String("key_id")).toVariant().toLongLong(), -1);
    if (position >= 0 && std::size_t(position) < keysReady.size())
        keysReady[std::size_t(position)].wait();
    return HistoryMessageDecoder::decryptHistoryMessage(object, chatId, keys);
}

// Waits, when it goes, for the page's jobs that are still running.
struct JobsDone
{
    std::vector<std::future<MessageData>>& messages;
    const std::vector<std::shared_future<void>>& keys;

    ~JobsDone()
    {
        for (const std::future<MessageData>& m : messages) {
            if (m.valid())
                m.wait();
        }
        for (const std::shared_future<void>& k : keys)
            k.wait();
    }
};

} // namespace

HistoryPages::HistoryPages(MessagingContext& context, const HistoryTables& tables, int poolSize, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_tables(tables)
    , m_poolSize(std::max(1, poolSize))
{
}

HistoryPages::~HistoryPages() = default;

ThreadPool& HistoryPages::pool()
{
    if (!m_pool)
        m_pool = std::make_unique<ThreadPool>(std::size_t(m_poolSize));
    return *m_pool;
}

QJsonObject HistoryPages::historyRequest(const HistoryRequest& hr)
{
    QJsonObject request{{QStringLiteral("action"), QStringLiteral("get_history")},
                        {QStringLiteral("chat_id"), qint64(hr.chatId)},
                        {QStringLiteral("relative_to"), hr.relativeTo},
                        {QStringLiteral("position"), hr.above ? QStringLiteral("above") : QStringLiteral("below")},
                        {QStringLiteral("amount"), hr.amount},
                        {QStringLiteral("order"), hr.newerFirst ? QStringLiteral("newer_first")
                                                                 : QStringLiteral("older_first")},
                        {QStringLiteral("put_keys_separately"), true},
                        {QStringLiteral("inclusive"), hr.inclusive}};
    if (hr.boundedBy != 0)
        request.insert(QStringLiteral("bounded_by"), hr.boundedBy);
    return request;
}

void HistoryPages::getHistory(const HistoryRequest& hr)
{
    m_context.send(historyRequest(hr), [this, hr](const QJsonObject& reply) { onHistory(reply, hr); });
}

void HistoryPages::updateLastMessage(quint32 chatId, quint64 oldNewestId)
{
    m_context.send({{QStringLiteral("action"), QStringLiteral("get_history")},
                    {QStringLiteral("chat_id"), qint64(chatId)},
                    {QStringLiteral("relative_to"), qint64(oldNewestId)},
                    {QStringLiteral("position"), QStringLiteral("above")},
                    {QStringLiteral("amount"), 1},
                    {QStringLiteral("put_keys_separately"), true},
                    {QStringLiteral("inclusive"), true}},
                   [this, chatId](const QJsonObject& reply) { onLastMessages(reply, chatId); });
}

void HistoryPages::onLastMessages(const QJsonObject& reply, quint32 chatId)
{
    if (const QSharedPointer<Chat> c = m_context.directory.chat(chatId)) {
        const QJsonArray messages = ServerError::isError(reply) ? QJsonArray()
                                                                : reply.value(QLatin1String("messages")).toArray();
        c->setLastMessageId(messages.isEmpty() ? 0 : idOf(messages.first()));
    }
}

QString HistoryPages::chatEventText(const QString& type, const QVariantList& participants, const QVariant& lifetime)
{
    QJsonObject text{{QStringLiteral("type"), type}};
    if (type == QLatin1String("participants_joined") || type == QLatin1String("participants_left")
        || type == QLatin1String("created"))
        text.insert(QStringLiteral("participant_ids"), QJsonArray::fromVariantList(participants));
    else if (type == QLatin1String("messages_lifetime_updated"))
        text.insert(QStringLiteral("messages_lifetime"), QJsonValue::fromVariant(lifetime));
    return QString::fromUtf8(QJsonDocument(text).toJson(QJsonDocument::Indented));
}

MessageData HistoryPages::chatEventMessage(const QJsonObject& event, quint32 chatId)
{
    MessageData d;
    d.text = chatEventText(event.value(QLatin1String("type")).toString(),
                           event.value(QLatin1String("participant_ids")).toArray().toVariantList(),
                           event.value(QLatin1String("messages_lifetime")).toVariant())
                 .toUtf8();
    d.chatId = chatId;
    d.date = event.value(QLatin1String("time")).toVariant().toLongLong();
    d.fromId = quint32(event.value(QLatin1String("induced_by_id")).toVariant().toUInt());
    d.serverId = event.value(QLatin1String("id")).toVariant().toULongLong();
    d.status = d.fromId == User::getMyId() ? Message::Read : Message::Delivered;
    d.isSystem = true;
    d.isVerified = true;
    return d;
}

void HistoryPages::onHistory(const QJsonObject& reply, const HistoryRequest& hr)
{
    QElapsedTimer timer;
    timer.start();
    // An error, or a reply without its members, is an empty page.
    const bool error = ServerError::isError(reply);
    const QJsonArray messages = error ? QJsonArray() : reply.value(QLatin1String("messages")).toArray();
    const QJsonArray events = error ? QJsonArray() : reply.value(QLatin1String("chat_events")).toArray();
    const QSharedPointer<Chat> c = m_context.directory.chat(hr.chatId);
    QList<quint64> received;
    QList<quint64> undelivered;
    quint64 minId = 0;
    quint64 maxId = 0;
    {
        const QJsonObject keyObjects = error ? QJsonObject() : reply.value(QLatin1String("keys")).toObject();
        // A page under one key has one unwrap, which every message waits
        // for: handing the messages to the pool then costs more than it
        // saves, and the page is done on this thread.
        ThreadPool* workers = m_poolSize > 1 && keyObjects.size() > 1 ? &pool() : nullptr;
        HistoryPageKeys keys;
        const std::vector<std::shared_future<void>> keysReady =
            unwrapKeys(workers, keyObjects, m_context.privateKey(), keys);
        if (c) {
            for (const auto& members : {c->getParticipants(), c->getFormerParticipants()}) {
                for (auto it = members.cbegin(); it != members.cend(); ++it) {
                    if (it.value())
                        keys.signingKeys.insert(it.key(), it.value()->getSigningKey());
                }
            }
        }
        keys.signingKeys.insert(User::getMyId(), User::getMySigningKey());

        std::vector<std::future<MessageData>> results;
        if (workers) {
            results.reserve(std::size_t(messages.size()));
            for (const QJsonValue& m : messages)
                results.push_back(workers->enqueue(&decryptWhenKeyed, m.toObject(), hr.chatId, std::cref(keys),
                                                   std::cref(keysReady)));
        }
        // However this scope is left, no job still reads the keys when they go.
        const JobsDone jobsDone{results, keysReady};
        const auto message = [&](int i) {
            return workers ? results[std::size_t(i)].get()
                           : HistoryMessageDecoder::decryptHistoryMessage(messages.at(i).toObject(), hr.chatId, keys);
        };

        MessageTable* table = m_tables ? m_tables.messages : nullptr;
        Database::Transaction transaction(table ? m_tables.database : nullptr);
        for (int i = 0; i < messages.size(); ++i) {
            const MessageData d = message(i);
            if (!table || !table->store(d))
                continue;
            received.append(d.serverId);
            // Own messages are not ours to acknowledge.
            if (d.status == Message::Sent && d.fromId != User::getMyId())
                undelivered.append(d.serverId);
        }
        if (!messages.isEmpty()) {
            const quint64 first = idOf(messages.first());
            const quint64 last = idOf(messages.last());
            minId = std::min(first, last);
            maxId = std::max(first, last);
        }
        for (const QJsonValue& value : events) {
            const QJsonObject event = value.toObject();
            const quint64 id = idOf(event);
            minId = minId == 0 && maxId == 0 ? id : std::min(minId, id);
            maxId = std::max(maxId, id);
            if (table && table->store(chatEventMessage(event, hr.chatId)))
                received.append(id);
        }
        transaction.commit();
    } // the jobs are done (a key no message used may still have been unwrapping), the keys are wiped
    if (c)
        c->finishHistoryRequest(received, hr, minId, maxId);
    qDebug() << "undelivered messages" << undelivered.size();
    if (undelivered.isEmpty())
        qDebug() << "hisroty parse time:" << timer.elapsed();
    else
        emit deliveredToAcknowledge(hr.chatId, undelivered);
}
