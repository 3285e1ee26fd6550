#include "protocol/history/MessageEvents.h"

#include "model/Chat.h"
#include "protocol/JsonNumbers.h"
#include "protocol/ServerError.h"
#include "protocol/messaging/MessagingContext.h"
#include "storage/chats/ChatTable.h"
#include "storage/database/Database.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QJsonArray>

#include <algorithm>

MessageEvents::MessageEvents(MessagingContext& context, Applier apply, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_apply(std::move(apply))
{
}

void MessageEvents::request(quint32 chatId, quint64 eventId)
{
    const QSharedPointer<Chat> c = m_context.directory.chat(chatId);
    // The page out goes on up to the chat's newest event by itself.
    if (!c || m_pages.contains(chatId))
        return;
    if (m_stopped.contains(chatId)) {
        qDebug() << "Message events: the catch-up of chat" << chatId << "stopped until the program starts again";
        return;
    }
    send({chatId, eventId, amount(*c)});
}

bool MessageEvents::inFlight() const
{
    return m_context.pagesOut.hasOut(this);
}

qint64 MessageEvents::amount(const Chat& c) const
{
    const qint64 cap = m_limits.cap(c.getId());
    return cap > 0 ? std::min(kPageAmount, cap) : kPageAmount;
}

void MessageEvents::send(Page page)
{
    if (const QSharedPointer<Chat> c = m_context.directory.chat(page.chatId))
        c->startSyncMessageEvents();
    page.alone = page.alone || m_alone.contains(page.chatId);
    m_pages.insert(page.chatId, page);
    const quint32 chatId = page.chatId;
    m_context.pagesOut.whenFree(
        {this, page.alone, [this, page] { sendNow(page); }, [this, chatId] { finish(chatId); }});
}

void MessageEvents::sendNow(const Page& page)
{
    PagesOut& out = m_context.pagesOut;
    const quint64 key = out.add(
        {this, page.alone,
         [this, page](const QJsonObject& reply) { return CutAnswerPolicy::names(reply, cutPage(page)); },
         [this, page](const QJsonObject& reply, bool sure, bool others) {
             onCut(CutAnswerPolicy::Answer::CutShort, reply, page, {sure, others});
         },
         [this, page] { onCut(CutAnswerPolicy::Answer::Lost, {}, page, {}); }});
    const quint64 id = m_context.send({{QStringLiteral("action"), QStringLiteral("get_message_events")},
                                       {QStringLiteral("chat_id"), qint64(page.chatId)},
                                       {QStringLiteral("relative_to"), qint64(page.after)},
                                       {QStringLiteral("position"), QStringLiteral("below")},
                                       {QStringLiteral("amount"), page.amount},
                                       {QStringLiteral("order"), QStringLiteral("older_first")}},
                                      [this, key, page](const QJsonObject& reply) {
                                          if (!m_context.pagesOut.answered(key))
                                              return;   // of a connection that went
                                          if (OversizeReply::isTooLarge(reply))
                                              onCut(CutAnswerPolicy::Answer::TooLarge, reply, page, {true, false});
                                          else
                                              onPage(reply, page);
                                      });
    if (id == 0) {
        out.remove(key);
        finish(page.chatId);
    }
}

void MessageEvents::onPage(const QJsonObject& reply, const Page& page)
{
    QElapsedTimer timer;
    timer.start();
    const QSharedPointer<Chat> c = m_context.directory.chat(page.chatId);
    // An error applies nothing and keeps the stored id: the next try replays the same events.
    if (!c || ServerError::isError(reply)) {
        finish(page.chatId);
    } else {
        const quint64 newest = apply(c, reply, page);
        // A page that brings nothing past the requested id ends the replay.
        if (newest > page.after && newest < c->getLastMessageEventId())
            sendAfter(*c, newest, amount(*c), false);
        else
            finish(page.chatId);
    }
    qDebug() << "event parse time" << timer.elapsed();
}

quint64 MessageEvents::apply(const QSharedPointer<Chat>& c, const QJsonObject& reply, const Page& page)
{
    const MessagingTables& tables = m_context.tables;
    // The cursor moves on once the commit returns: the events' writes are stored by then.
    Database::Transaction transaction(tables.database, Database::Transaction::Nesting::Outermost);
    quint64 newest = 0;
    qint64 largestText = 0;
    const quint64 listed = c->getLastMessageEventId();
    const QJsonArray events = reply.value(QLatin1String("events")).toArray();
    for (const QJsonValue& value : events) {
        const QJsonObject event = value.toObject();
        largestText = std::max<qint64>(largestText, event.value(QLatin1String("text")).toString().size());
        // Only an event of the ids asked for (after the page's, up to the
        // chat's newest) is applied: any other id would move the cursor past
        // events never applied, for good.
        const quint64 id = JsonNumbers::id(event, "id");
        if (!id || id <= page.after || id > listed) {
            qWarning().noquote() << QStringLiteral("Message events: an event of chat %1 refused: its id %2 is not "
                                                   "after %3 and up to the chat's newest %4")
                                        .arg(page.chatId)
                                        .arg(event.value(QLatin1String("id")).toVariant().toString())
                                        .arg(page.after)
                                        .arg(listed);
            continue;
        }
        newest = std::max(newest, id);
        m_apply(c, event);
    }
    if (!events.isEmpty())
        m_limits.notePage(page.chatId, largestText);
    if (tables) {
        // Only events this reply brought count as applied: an empty or malformed reply moves
        // nothing, so the next replay asks for the same events again. The id never goes back.
        const quint64 applied = std::max({tables.chats->lastMessagesEventId(page.chatId), page.after, newest});
        tables.chats->setLastMessagesEventId(page.chatId, applied);
    }
    // A page whose writes are not stored applied nothing: the cursor stays and
    // the same events are asked for again. A page is a reply, handled once
    // the burst before it is committed: this commit is the outermost (opened
    // inside another it fails), and the events' changes have reached the chat
    // when it returns.
    if (const Database::CommitResult stored = transaction.commit(); !stored.ok()) {
        qWarning().noquote() << "Message events of chat" << page.chatId << "not stored:" << stored.error;
        return 0;
    }
    return newest;
}

CutAnswerPolicy::Page MessageEvents::cutPage(const Page& page) const
{
    const QSharedPointer<Chat> c = m_context.directory.chat(page.chatId);
    return {{QStringLiteral("events")}, page.after + 1, c ? c->getLastMessageEventId() : 0, false, page.amount,
            page.alone, true};
}

void MessageEvents::onCut(CutAnswerPolicy::Answer answer, const QJsonObject& reply, const Page& page,
                          CutAnswerPolicy::Claim claim)
{
    const QSharedPointer<Chat> c = m_context.directory.chat(page.chatId);
    if (!c) {
        m_pages.remove(page.chatId);
        return;
    }
    const CutAnswerPolicy::Step step = CutAnswerPolicy::next(answer, reply, cutPage(page), claim);
    // An answer read to its end named every event of the page and its size.
    if (answer == CutAnswerPolicy::Answer::TooLarge && step.giveUp.isEmpty() && !step.later)
        m_known.insert(page.chatId, CutAnswerPolicy::namedItems(reply, cutPage(page)));
    quint64 after = page.after;
    for (const OversizeReply::Item& item : step.skip) {
        if (!skip(page.chatId, item.id)) {
            finish(page.chatId);
            return;
        }
        after = std::max(after, item.id);
    }
    if (!step.giveUp.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Message events: the page of chat %1 after %2 (%3 events) brought %4; "
                                               "its catch-up stops until the program starts again")
                                    .arg(page.chatId)
                                    .arg(page.after)
                                    .arg(page.amount)
                                    .arg(step.giveUp);
        m_stopped.insert(page.chatId);
        finish(page.chatId);
        return;
    }
    if (step.limitList)
        m_limits.noteCut(page.chatId, step.amount);
    const qint64 next = step.amount > 0 ? std::min(step.amount, amount(*c)) : amount(*c);
    if (step.later) {
        // The connection ends under the answer: the next sign-in asks from
        // the stored cursor, for fewer events, alone when the policy says so.
        if (step.alone)
            m_alone.insert(page.chatId);
        qWarning() << "Message events: the answer to a page of" << page.amount << "events of chat" << page.chatId
                   << "did not come whole; the next connection asks for" << next << (step.alone ? "alone" : "");
        finish(page.chatId);
        return;
    }
    m_pages.remove(page.chatId);
    if (step.skip.isEmpty())
        qInfo() << "Message events: a page of" << page.amount << "events of chat" << page.chatId
                << "was too large for the connection; asking for" << next;
    sendAfter(*c, after, step.skip.isEmpty() ? step.amount : amount(*c), step.alone);
}

void MessageEvents::sendAfter(const Chat& c, quint64 after, qint64 amount, bool alone)
{
    const quint32 chatId = c.getId();
    QList<OversizeReply::Item> known = m_known.take(chatId);
    while (!known.isEmpty() && known.first().id <= after)
        known.removeFirst();
    // The next events known to be past what a connection carries are passed
    // over by their ids, unasked; the page stops before the next one known
    // not to fit beside the events before it.
    while (!known.isEmpty() && OversizeReply::tooLargeAlone(known.first())) {
        if (!skip(chatId, known.first().id)) {
            finish(chatId);
            return;
        }
        after = known.takeFirst().id;
    }
    if (after >= c.getLastMessageEventId()) {
        finish(chatId);
        return;
    }
    const int fit = OversizeReply::leadingFit(known, PageLimits::kPageBytes);
    if (fit < known.size())
        amount = std::min<qint64>(amount, std::max(1, fit));
    if (!known.isEmpty())
        m_known.insert(chatId, known);
    send({chatId, after, amount, alone});
}

bool MessageEvents::skip(quint32 chatId, quint64 eventId)
{
    qWarning().noquote() << QStringLiteral("Message events: event %1 of chat %2 is larger than the connection "
                                           "carries; it is skipped")
                                .arg(eventId)
                                .arg(chatId);
    const MessagingTables& tables = m_context.tables;
    if (!tables)
        return true;
    Database::Transaction transaction(tables.database);
    tables.chats->setLastMessagesEventId(chatId, std::max(eventId, tables.chats->lastMessagesEventId(chatId)));
    if (const Database::CommitResult stored = transaction.commit(); !stored.ok()) {
        qWarning().noquote() << "Message events: the skip of event" << eventId << "of chat" << chatId
                             << "is not stored:" << stored.error;
        return false;
    }
    return true;
}

void MessageEvents::finish(quint32 chatId)
{
    m_pages.remove(chatId);
    if (const QSharedPointer<Chat> c = m_context.directory.chat(chatId))
        c->stopSyncMessageEvents();
}

void MessageEvents::connectionLost()
{
    m_context.pagesOut.connectionLost(this);
}

void MessageEvents::clear()
{
    m_context.pagesOut.clear(this);
    m_pages.clear();
    m_alone.clear();
    m_stopped.clear();
    m_limits.clear();
    m_known.clear();
}
