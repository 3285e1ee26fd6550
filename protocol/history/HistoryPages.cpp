#include "protocol/history/HistoryPages.h"

#include "core/ThreadPool.h"
#include "model/Chat.h"
#include "model/User.h"
#include "protocol/ServerError.h"
#include "protocol/Signatures.h"
#include "protocol/history/HistoryMessageDecoder.h"
#include "protocol/history/PageCursor.h"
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

// One request of a chat on its way through its pages.
struct HistoryPages::Walk
{
    explicit Walk(const HistoryRequest& hr) : cursor(hr) {}

    PageCursor cursor;
    HistoryRequest page;   // the page at the server
    QList<quint64> received;
    quint64 minId = 0;
    quint64 maxId = 0;
};

HistoryPages::HistoryPages(MessagingContext& context, const HistoryTables& tables, int poolSize, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_tables(tables)
    , m_poolSize(std::max(1, poolSize))
    , m_finder(context)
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
    // The same request again, while the one a lost connection left goes on
    // (a catch-up after the next sign-in), would ask for each page twice.
    if (isPending(hr)) {
        qDebug() << "History: the request of chat" << hr.chatId << "above" << hr.relativeTo << "is already on its way";
        return;
    }
    sendNext(std::make_shared<Walk>(hr));
}

bool HistoryPages::isPending(const HistoryRequest& hr) const
{
    const auto same = [&hr](const WalkPtr& walk) {
        const HistoryRequest& other = walk->cursor.request();
        return other.chatId == hr.chatId && other.type == hr.type && other.relativeTo == hr.relativeTo
            && other.amount == hr.amount && other.boundedBy == hr.boundedBy && other.inclusive == hr.inclusive
            && other.above == hr.above && other.newerFirst == hr.newerFirst && other.searchText == hr.searchText
            && other.date == hr.date;
    };
    const auto anyOf = [&same](const auto& walks) { return std::any_of(walks.cbegin(), walks.cend(), same); };
    if (anyOf(m_inFlight) || anyOf(m_waiting) || anyOf(m_interrupted))
        return true;
    const auto refused = m_tooLarge.constFind(hr.chatId);
    return refused != m_tooLarge.cend() && anyOf(refused->held);
}

void HistoryPages::sendNext(const WalkPtr& walk)
{
    const quint32 chatId = walk->cursor.request().chatId;
    const QSharedPointer<Chat> c = m_context.directory.chat(chatId);
    if (!c)
        return;
    const auto tooLarge = m_tooLarge.find(chatId);
    if (tooLarge != m_tooLarge.end()) {
        tooLarge->held.append(walk);
        findTooLarge(chatId);
        return;
    }
    if (m_onePageAtATime && !m_inFlight.isEmpty()) {
        m_waiting.append(walk);
        return;
    }
    HistoryRequest page;
    if (!walk->cursor.next(c->history().skipped(), m_limits.cap(chatId), page)) {
        finish(*walk);
        return;
    }
    walk->page = page;
    const quint64 id = m_context.send(historyRequest(page), [this, walk](const QJsonObject& reply) { onPage(reply, walk); });
    if (id == 0)
        m_interrupted.append(walk);
    else
        m_inFlight.insert(id, walk);
}

void HistoryPages::onPage(const QJsonObject& reply, const WalkPtr& walk)
{
    for (auto it = m_inFlight.begin(); it != m_inFlight.end(); ++it) {
        if (it.value() == walk) {
            m_inFlight.erase(it);
            break;
        }
    }
    QElapsedTimer timer;
    timer.start();
    const quint32 chatId = walk->cursor.request().chatId;
    const Page page = storePage(reply, chatId);
    if (page.count > 0) {
        m_limits.notePage(chatId, page.largestText);
        walk->minId = walk->minId == 0 && walk->maxId == 0 ? page.minId : std::min(walk->minId, page.minId);
        walk->maxId = std::max(walk->maxId, page.maxId);
    }
    walk->received.append(page.received);
    walk->cursor.advance(page.count, page.minId, page.maxId);
    sendNext(walk);
    acknowledge(chatId, page, timer);
    sendWaiting();
}

void HistoryPages::onHistory(const QJsonObject& reply, const HistoryRequest& hr)
{
    QElapsedTimer timer;
    timer.start();
    const Page page = storePage(reply, hr.chatId);
    if (const QSharedPointer<Chat> c = m_context.directory.chat(hr.chatId))
        c->finishHistoryRequest(page.received, hr, page.minId, page.maxId);
    acknowledge(hr.chatId, page, timer);
}

void HistoryPages::acknowledge(quint32 chatId, const Page& page, const QElapsedTimer& timer)
{
    qDebug() << "undelivered messages" << page.undelivered.size();
    if (page.undelivered.isEmpty())
        qDebug() << "hisroty parse time:" << timer.elapsed();
    else
        emit deliveredToAcknowledge(chatId, page.undelivered);
}

void HistoryPages::finish(const Walk& walk)
{
    if (const QSharedPointer<Chat> c = m_context.directory.chat(walk.cursor.request().chatId))
        c->finishHistoryRequest(walk.received, walk.cursor.request(), walk.minId, walk.maxId);
}

void HistoryPages::sendWaiting()
{
    while (!m_waiting.isEmpty() && m_inFlight.isEmpty())
        sendNext(m_waiting.takeFirst());
}

void HistoryPages::connectionLost(bool tooLarge, bool alone)
{
    for (const QWeakPointer<Chat>& weak : m_context.directory.chats()) {
        if (const QSharedPointer<Chat> c = weak.toStrongRef())
            c->history().connectionLost();
    }
    if (tooLarge && !m_inFlight.isEmpty()) {
        // The refused reply was one of these pages': each chat's next page is
        // smaller, and from now on one page goes at a time, so that a page of
        // one message refused is known to be that message.
        m_onePageAtATime = true;
        for (const WalkPtr& walk : m_inFlight) {
            const quint32 chatId = walk->page.chatId;
            if (walk->page.amount > 1) {
                m_limits.refused(chatId, walk->page.amount);
                qInfo() << "History: a page of" << walk->page.amount << "messages of chat" << chatId
                        << "was too large for the connection; the next pages are smaller";
            } else if (m_inFlight.size() == 1 && alone) {
                TooLarge& refused = m_tooLarge[chatId];
                refused.low = walk->cursor.pageLow();
                refused.high = walk->cursor.pageHigh();
                refused.newest = walk->cursor.newestFirstPage();
            }
        }
    }
    for (auto it = m_tooLarge.begin(); it != m_tooLarge.end(); ++it) {
        it->finding = false;
        m_interrupted.append(it->held);
        it->held.clear();
    }
    m_interrupted.append(m_inFlight.values());
    m_interrupted.append(m_waiting);
    m_inFlight.clear();
    m_waiting.clear();
}

void HistoryPages::resume()
{
    const QList<WalkPtr> walks = std::move(m_interrupted);
    m_interrupted.clear();
    for (const WalkPtr& walk : walks)
        sendNext(walk);
}

void HistoryPages::clear()
{
    m_inFlight.clear();
    m_waiting.clear();
    m_interrupted.clear();
    m_tooLarge.clear();
    m_limits.clear();
    m_onePageAtATime = false;
}

void HistoryPages::findTooLarge(quint32 chatId)
{
    TooLarge& refused = m_tooLarge[chatId];
    if (refused.finding)
        return;
    refused.finding = true;
    const quint64 refusedLow = refused.low;
    const quint64 refusedHigh = refused.high;
    m_finder.find(chatId, refused.low, refused.high, refused.newest, [this, chatId, refusedLow, refusedHigh](quint64 id) {
        const auto found = m_tooLarge.find(chatId);
        if (found == m_tooLarge.end())
            return;
        const QList<WalkPtr> held = found->held;
        m_tooLarge.erase(found);
        const QSharedPointer<Chat> c = m_context.directory.chat(chatId);
        if (c && id != 0)
            c->history().skipTooLarge(id);
        else if (c)
            qWarning() << "History: no message of chat" << chatId << "found between" << refusedLow << "and"
                       << refusedHigh << "for the refused page; its requests go on";
        for (const WalkPtr& walk : held)
            sendNext(walk);
    });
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

QHash<quint32, QString> HistoryPages::signingKeys(const Chat* chat)
{
    QHash<quint32, QString> result;
    if (chat) {
        for (const auto& members : {chat->getParticipants(), chat->getFormerParticipants()}) {
            for (auto it = members.cbegin(); it != members.cend(); ++it) {
                if (it.value())
                    result.insert(it.key(), it.value()->getSigningKey());
            }
        }
    }
    result.insert(User::getMyId(), User::getMySigningKey());
    return result;
}

void HistoryPages::measure(Page& page, const QJsonArray& messages, const QJsonArray& events)
{
    for (const QJsonValue& m : messages)
        page.largestText = std::max<qint64>(page.largestText,
                                            m.toObject().value(QLatin1String("text")).toString().size());
    if (!messages.isEmpty()) {
        const quint64 first = idOf(messages.first());
        const quint64 last = idOf(messages.last());
        page.minId = std::min(first, last);
        page.maxId = std::max(first, last);
    }
    for (const QJsonValue& value : events) {
        const quint64 id = idOf(value);
        page.minId = page.minId == 0 && page.maxId == 0 ? id : std::min(page.minId, id);
        page.maxId = std::max(page.maxId, id);
    }
}

HistoryPages::Page HistoryPages::storePage(const QJsonObject& reply, quint32 chatId)
{
    Page page;
    // An error, or a reply without its members, is an empty page.
    const bool error = ServerError::isError(reply);
    const QJsonArray messages = error ? QJsonArray() : reply.value(QLatin1String("messages")).toArray();
    const QJsonArray events = error ? QJsonArray() : reply.value(QLatin1String("chat_events")).toArray();
    page.count = messages.size() + events.size();
    measure(page, messages, events);
    {
        const QJsonObject keyObjects = error ? QJsonObject() : reply.value(QLatin1String("keys")).toObject();
        // A page under one key has one unwrap, which every message waits
        // for: handing the messages to the pool then costs more than it
        // saves, and the page is done on this thread.
        ThreadPool* workers = m_poolSize > 1 && keyObjects.size() > 1 ? &pool() : nullptr;
        HistoryPageKeys keys;
        const std::vector<std::shared_future<void>> keysReady =
            unwrapKeys(workers, keyObjects, m_context.privateKey(), keys);
        keys.signingKeys = signingKeys(m_context.directory.chat(chatId).data());

        std::vector<std::future<MessageData>> results;
        if (workers) {
            results.reserve(std::size_t(messages.size()));
            for (const QJsonValue& m : messages)
                results.push_back(workers->enqueue(&decryptWhenKeyed, m.toObject(), chatId, std::cref(keys),
                                                   std::cref(keysReady)));
        }
        // However this scope is left, no job still reads the keys when they go.
        const JobsDone jobsDone{results, keysReady};
        const auto message = [&](int i) {
            return workers ? results[std::size_t(i)].get()
                           : HistoryMessageDecoder::decryptHistoryMessage(messages.at(i).toObject(), chatId, keys);
        };

        MessageTable* table = m_tables ? m_tables.messages : nullptr;
        Database::Transaction transaction(table ? m_tables.database : nullptr);
        for (int i = 0; i < messages.size(); ++i) {
            const MessageData d = message(i);
            if (!table || !table->store(d))
                continue;
            page.received.append(d.serverId);
            // Own messages are not ours to acknowledge.
            if (d.status == Message::Sent && d.fromId != User::getMyId())
                page.undelivered.append(d.serverId);
        }
        for (const QJsonValue& value : events) {
            const QJsonObject event = value.toObject();
            const quint64 id = idOf(event);
            if (table && table->store(chatEventMessage(event, chatId)))
                page.received.append(id);
        }
        // A page not stored covers nothing: its range stays a gap, asked for again.
        if (!transaction.commit().ok())
            return {};
    } // the jobs are done (a key no message used may still have been unwrapping), the keys are wiped
    return page;
}
