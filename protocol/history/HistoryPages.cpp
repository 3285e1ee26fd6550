#include "protocol/history/HistoryPages.h"

#include "core/ThreadPool.h"
#include "model/Chat.h"
#include "model/User.h"
#include "protocol/JsonNumbers.h"
#include "protocol/ServerError.h"
#include "protocol/Signatures.h"
#include "protocol/history/HistoryMessageDecoder.h"
#include "protocol/history/PageCursor.h"
#include "protocol/messaging/MessagingContext.h"
#include "protocol/messaging/OwnCopies.h"
#include "protocol/history/HistoryTables.h"
#include "storage/database/Database.h"
#include "storage/messages/MessageTable.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QJsonDocument>

#include <algorithm>
#include <future>
#include <limits>
#include <utility>

namespace {

quint64 idOf(const QJsonValue& value)
{
    return JsonNumbers::id(value.toObject(), "id");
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
    qint64 fitting = 0;    // the most items the next page may ask for after an answer too large (0: any)
    QList<quint64> received;
    quint64 minId = 0;
    quint64 maxId = 0;
    bool failed = false;
    // An answer cut short that another page out could have asked for too
    // was charged to neither: the walk's next page goes out with no other
    // beside it, so that its answer is surely its own.
    bool alone = false;
};

HistoryPages::HistoryPages(MessagingContext& context, const HistoryTables& tables, OwedReports& reports,
                           int poolSize, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_tables(tables)
    , m_reports(reports)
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
    return anyOf(m_going) || anyOf(m_interrupted);
}

bool HistoryPages::inFlight() const
{
    return m_context.pagesOut.hasOut(this);
}

void HistoryPages::sendNext(const WalkPtr& walk)
{
    m_going.insert(walk);
    m_context.pagesOut.whenFree({this, walk->alone, [this, walk] { sendNow(walk); },
                                 [this, walk] { interrupt(walk); }});
}

void HistoryPages::interrupt(const WalkPtr& walk)
{
    m_going.erase(walk);
    m_interrupted.append(walk);
}

void HistoryPages::sendNow(const WalkPtr& walk)
{
    const quint32 chatId = walk->cursor.request().chatId;
    const QSharedPointer<Chat> c = m_context.directory.chat(chatId);
    if (!c) {
        m_going.erase(walk);
        return;
    }
    qint64 cap = m_limits.cap(chatId);
    if (walk->fitting > 0)
        cap = cap > 0 ? std::min(cap, walk->fitting) : walk->fitting;
    HistoryRequest page;
    if (!walk->cursor.next(c->history().skipped(), cap, page)) {
        m_going.erase(walk);
        finish(*walk);
        return;
    }
    walk->page = page;
    PagesOut& out = m_context.pagesOut;
    const quint64 key = out.add(
        {this, walk->alone,
         [this, walk](const QJsonObject& reply) { return CutAnswerPolicy::names(reply, cutPage(*walk)); },
         [this, walk](const QJsonObject& reply, bool sure, bool others) {
             onCut(CutAnswerPolicy::Answer::CutShort, reply, walk, {sure, others});
         },
         [this, walk] { onCut(CutAnswerPolicy::Answer::Lost, {}, walk, {}); }});
    const quint64 id = m_context.send(historyRequest(page), [this, key, walk](const QJsonObject& reply) {
        if (!m_context.pagesOut.answered(key))
            return;   // of a connection that went
        m_going.erase(walk);
        // The walk's own answer: whatever it brought is surely the walk's.
        walk->alone = false;
        onAnswer(reply, walk);
    });
    if (id == 0) {
        out.remove(key);
        interrupt(walk);
    }
}

void HistoryPages::onAnswer(const QJsonObject& reply, const WalkPtr& walk)
{
    if (OversizeReply::isTooLarge(reply)) {
        onCut(CutAnswerPolicy::Answer::TooLarge, reply, walk, {true, false});
        return;
    }
    if (ServerError::isError(reply)) {
        fail(walk, QStringLiteral("an error (%1)").arg(reply.value(QLatin1String("type")).toString().left(64)));
        return;
    }
    QElapsedTimer timer;
    timer.start();
    const quint32 chatId = walk->cursor.request().chatId;
    const bool ranged = !walk->cursor.whole();
    const Page page = storePage(reply, chatId, ranged ? walk->cursor.pageLow() : 0,
                                ranged ? walk->cursor.pageHigh() : std::numeric_limits<quint64>::max());
    if (page.failed || (page.count == 0 && page.outside > 0)) {
        fail(walk, page.failed ? QStringLiteral("an answer not stored or of another shape")
                               : QStringLiteral("%1 items outside the range asked for").arg(page.outside));
        return;
    }
    walk->fitting = 0;
    if (page.count > 0) {
        m_limits.notePage(chatId, page.largestText);
        walk->minId = walk->minId == 0 && walk->maxId == 0 ? page.minId : std::min(walk->minId, page.minId);
        walk->maxId = std::max(walk->maxId, page.maxId);
    }
    walk->received.append(page.received);
    walk->cursor.advance(page.count, page.minId, page.maxId);
    sendNext(walk);
    acknowledge(chatId, page, timer);
}

CutAnswerPolicy::Page HistoryPages::cutPage(const Walk& walk)
{
    return {{QStringLiteral("messages"), QStringLiteral("chat_events")}, walk.cursor.pageLow(),
            walk.cursor.pageHigh(), walk.cursor.newestFirstPage(), walk.page.amount, walk.alone};
}

void HistoryPages::onCut(CutAnswerPolicy::Answer answer, const QJsonObject& reply, const WalkPtr& walk,
                         CutAnswerPolicy::Claim claim)
{
    m_going.erase(walk);
    const quint32 chatId = walk->cursor.request().chatId;
    const QSharedPointer<Chat> c = m_context.directory.chat(chatId);
    if (!c)
        return;
    const CutAnswerPolicy::Step step = CutAnswerPolicy::next(answer, reply, cutPage(*walk), claim);
    // When the connection ends under the answer that named it, the report
    // of an item skipped waits for the next sign-in: sent now, it would be
    // lost with the connection.
    for (const OversizeReply::Item& item : step.skip)
        skip(*c, item.id, item.fromId,
             step.later ? OwedReports::Report::AfterSignIn : OwedReports::Report::AfterCommit);
    if (!step.giveUp.isEmpty()) {
        fail(walk, step.giveUp);
        return;
    }
    walk->alone = step.alone;
    walk->fitting = step.amount;
    if (step.limitList)
        m_limits.noteCut(chatId, step.amount);
    if (step.later) {
        qWarning() << "History: the answer to a page of" << walk->page.amount << "items of chat" << chatId
                   << "did not come whole; the next connection asks for" << walk->fitting
                   << (walk->alone ? "alone" : "");
        m_interrupted.append(walk);
        return;
    }
    if (step.skip.isEmpty())
        qInfo() << "History: a page of" << walk->page.amount << "items of chat" << chatId
                << "was too large for the connection; asking for" << walk->fitting;
    sendNext(walk);
}

void HistoryPages::pushedTooLarge(const QJsonObject& summary)
{
    const quint32 chatId = JsonNumbers::u32(summary, "chat_id");
    const quint64 id = JsonNumbers::id(summary, "id");
    const QSharedPointer<Chat> c = m_context.directory.chat(chatId);
    if (!c || !id || !summary.value(QLatin1String("well_formed")).toBool()) {
        qWarning() << "History: a pushed message too large for the connection names no message of a known chat;"
                   << "dropped";
        return;
    }
    skip(*c, id, JsonNumbers::u32(summary, "from_id"));
}

void HistoryPages::skip(Chat& c, quint64 id, quint32 fromId, OwedReports::Report report)
{
    // The skip and what it owes: one commit.
    Database::Transaction transaction(m_tables.database);
    if (!c.history().skipTooLarge(id)) {
        transaction.rollback();
        return;
    }
    if (fromId != 0 && fromId != User::getMyId())
        m_reports.oweSkipped(c.getId(), id, transaction, report);
    m_context.accepted(transaction.commit(), "a skipped message", [this] { m_reports.deliveredLost(); });
}

void HistoryPages::onHistory(const QJsonObject& reply, const HistoryRequest& hr)
{
    QElapsedTimer timer;
    timer.start();
    Page page;
    if (ServerError::isError(reply))
        page.failed = true;
    else
        page = storePage(reply, hr.chatId, 0, std::numeric_limits<quint64>::max());
    if (const QSharedPointer<Chat> c = m_context.directory.chat(hr.chatId))
        c->finishHistoryRequest(page.received, hr, page.minId, page.maxId, !page.failed,
                                hr.amount > 0 ? std::optional<bool>(page.count < hr.amount) : std::nullopt);
    acknowledge(hr.chatId, page, timer);
}

void HistoryPages::acknowledge(quint32 chatId, const Page& page, const QElapsedTimer& timer)
{
    qDebug() << "undelivered messages" << page.undelivered.size();
    if (page.undelivered.isEmpty())
        qDebug() << "hisroty parse time:" << timer.elapsed();
    else
        m_reports.reportDelivered(chatId, page.undelivered);
}

void HistoryPages::finish(const Walk& walk)
{
    if (const QSharedPointer<Chat> c = m_context.directory.chat(walk.cursor.request().chatId))
        c->finishHistoryRequest(walk.received, walk.cursor.request(), walk.minId, walk.maxId, !walk.failed,
                                walk.cursor.whole() ? std::nullopt : std::optional<bool>(walk.cursor.ranOut()));
}

void HistoryPages::fail(const WalkPtr& walk, const QString& why)
{
    const HistoryRequest& page = walk->page;
    qWarning().noquote() << QStringLiteral("History: the page of chat %1 from %2 (%3 items %4) brought %5; the "
                                           "range stays a gap")
                                .arg(page.chatId)
                                .arg(page.relativeTo)
                                .arg(page.amount)
                                .arg(page.above ? QLatin1String("above") : QLatin1String("below"))
                                .arg(why);
    walk->failed = true;
    finish(*walk);
}

void HistoryPages::connectionLost()
{
    for (const QWeakPointer<Chat>& weak : m_context.directory.chats()) {
        if (const QSharedPointer<Chat> c = weak.toStrongRef())
            c->history().connectionLost();
    }
    m_context.pagesOut.connectionLost(this);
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
    m_context.pagesOut.clear(this);
    m_going.clear();
    m_interrupted.clear();
    m_limits.clear();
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
                   [this, chatId, oldNewestId](const QJsonObject& reply) {
                       if (OversizeReply::isTooLarge(reply))
                           onLastMessageTooLarge(reply, chatId, oldNewestId);
                       else
                           onLastMessages(reply, chatId);
                   });
}

// The newest message is too large for the connection: its id, from the
// answer's own bytes, is the chat's newest all the same (the message itself
// is skipped when a page asks for it).
void HistoryPages::onLastMessageTooLarge(const QJsonObject& reply, quint32 chatId, quint64 oldNewestId)
{
    const QList<OversizeReply::Item> items = OversizeReply::items(reply, QStringLiteral("messages"));
    const QSharedPointer<Chat> c = m_context.directory.chat(chatId);
    if (!c)
        return;
    if (OversizeReply::complete(reply) && items.size() == 1 && items.first().id && items.first().id <= oldNewestId) {
        c->setLastMessageId(items.first().id);
        return;
    }
    qWarning() << "History: the answer for the newest message of chat" << chatId
               << "was too large for the connection and named no message asked for";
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
    d.fromId = JsonNumbers::u32(event, "induced_by_id");
    d.serverId = JsonNumbers::id(event, "id");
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

QJsonArray HistoryPages::inRange(const QJsonArray& items, quint64 low, quint64 high, Page& page)
{
    QJsonArray kept;
    for (const QJsonValue& item : items) {
        const quint64 id = JsonNumbers::id(item.toObject(), "id");
        if (id != 0 && id >= low && id <= high)
            kept.append(item);
        else
            ++page.outside;
    }
    return kept;
}

HistoryPages::Page HistoryPages::storePage(const QJsonObject& reply, quint32 chatId, quint64 low, quint64 high)
{
    Page page;
    // An answer without its list of messages is of another shape: it brought nothing.
    if (!reply.value(QLatin1String("messages")).isArray()) {
        page.failed = true;
        return page;
    }
    // An item the page did not ask for would tell of a range it did not cover.
    const QJsonArray messages = inRange(reply.value(QLatin1String("messages")).toArray(), low, high, page);
    const QJsonArray events = inRange(reply.value(QLatin1String("chat_events")).toArray(), low, high, page);
    if (page.outside > 0)
        qWarning() << "History: an answer for chat" << chatId << "held" << page.outside
                   << "items outside the range asked for" << low << high << "; they are not stored";
    page.count = messages.size() + events.size();
    measure(page, messages, events);
    {
        const QJsonObject keyObjects = reply.value(QLatin1String("keys")).toObject();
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
        // The page is known stored when its commit returns: what it received
        // is taken as covered at once, never on a burst's later commit.
        Database::Transaction transaction(table ? m_tables.database : nullptr,
                                          Database::Transaction::Nesting::Outermost);
        for (int i = 0; i < messages.size(); ++i) {
            const MessageData d = message(i);
            // The server's copy of an own message still waiting for its id: that message takes it.
            if (table && m_context.ownCopies && m_context.ownCopies->settle(messages.at(i).toObject(), chatId, &d)) {
                page.received.append(idOf(messages.at(i)));
                continue;
            }
            // No key for this device (or a text that does not decrypt): held as unreadable.
            if (table && d.chatId == 0 && m_context.privateKey())
                page.unreadable.append(idOf(messages.at(i)));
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
        if (!transaction.commit().ok()) {
            Page none;
            none.failed = true;
            return none;
        }
    } // the jobs are done (a key no message used may still have been unwrapping), the keys are wiped
    keepUnheld(chatId, page);
    return page;
}

void HistoryPages::keepUnheld(quint32 chatId, const Page& page)
{
    const QSharedPointer<Chat> c = m_context.directory.chat(chatId);
    if (!c)
        return;
    // An item passed over for its id may be a message the range lacks: the
    // next message to arrive records the range under it as a gap.
    if (page.outside > 0)
        c->history().connectionLost();
    if (page.unreadable.isEmpty())
        return;
    Database::Transaction transaction(m_tables.database);
    for (quint64 id : page.unreadable)
        c->history().skipUnreadable(id);
    m_context.accepted(transaction.commit(), "messages this device cannot read");
}
