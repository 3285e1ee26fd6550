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
#include <QTimer>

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
    if (!c)
        return;
    // The page out goes on up to the chat's newest event by itself.
    const auto sameChat = [chatId](const Page& page) { return page.chatId == chatId; };
    if (std::any_of(m_inFlight.cbegin(), m_inFlight.cend(), sameChat)
        || std::any_of(m_waiting.cbegin(), m_waiting.cend(), sameChat))
        return;
    const auto tooLarge = m_tooLarge.constFind(chatId);
    if (tooLarge != m_tooLarge.cend()) {
        if (tooLarge->cursor == eventId) {
            c->startSyncMessageEvents();
            findTooLarge(chatId);
            return;
        }
        m_tooLarge.remove(chatId);   // the cursor moved past it meanwhile
    }
    if (m_delayed.remove(chatId)) {
        c->startSyncMessageEvents();
        const quint64 generation = m_generation;
        QTimer::singleShot(kRetryDelayMs, this, [this, chatId, eventId, generation] {
            if (generation != m_generation)
                return;   // the connection went meanwhile: the next sign-in asks again
            const MessagingTables& tables = m_context.tables;
            request(chatId, tables ? std::max(eventId, tables.chats->lastMessagesEventId(chatId)) : eventId);
        });
        return;
    }
    send({chatId, eventId, amount(*c), false});
}

qint64 MessageEvents::amount(const Chat& c) const
{
    const qint64 cap = m_limits.cap(c.getId());
    return cap > 0 ? std::min(kPageAmount, cap) : kPageAmount;
}

qint64 MessageEvents::mostEvents(const Page& page) const
{
    // Event ids grow: the chat has no more events after `after` than ids up to its newest.
    const QSharedPointer<Chat> c = m_context.directory.chat(page.chatId);
    const quint64 newest = c ? c->getLastMessageEventId() : 0;
    if (newest > page.after && newest - page.after < quint64(page.amount))
        return qint64(newest - page.after);
    return page.amount;
}

void MessageEvents::send(const Page& page)
{
    if (m_onePageAtATime && !m_inFlight.isEmpty()) {
        m_waiting.append(page);
        return;
    }
    if (const QSharedPointer<Chat> c = m_context.directory.chat(page.chatId))
        c->startSyncMessageEvents();
    const quint64 serial = ++m_serial;
    m_inFlight.insert(serial, page);
    const quint64 id = m_context.send({{QStringLiteral("action"), QStringLiteral("get_message_events")},
                                       {QStringLiteral("chat_id"), qint64(page.chatId)},
                                       {QStringLiteral("relative_to"), qint64(page.after)},
                                       {QStringLiteral("position"), QStringLiteral("below")},
                                       {QStringLiteral("amount"), page.amount},
                                       {QStringLiteral("order"), QStringLiteral("older_first")}},
                                      [this, serial](const QJsonObject& reply) {
                                          const auto it = m_inFlight.find(serial);
                                          if (it == m_inFlight.end())
                                              return;   // of a connection that went
                                          const Page answered = it.value();
                                          m_inFlight.erase(it);
                                          if (answered.probe)
                                              onProbe(reply, answered);
                                          else
                                              onPage(reply, answered);
                                          sendWaiting();
                                      });
    if (id == 0)
        m_inFlight.remove(serial);
}

void MessageEvents::sendWaiting()
{
    while (!m_waiting.isEmpty() && m_inFlight.isEmpty())
        send(m_waiting.takeFirst());
}

void MessageEvents::onPage(const QJsonObject& reply, const Page& page)
{
    QElapsedTimer timer;
    timer.start();
    const QSharedPointer<Chat> c = m_context.directory.chat(page.chatId);
    // An error applies nothing and keeps the stored id: the next try replays the same events.
    if (c && ServerError::isError(reply)) {
        c->stopSyncMessageEvents();
    } else if (c) {
        const quint64 newest = apply(c, reply, page);
        // A page that brings nothing past the requested id ends the replay.
        if (newest > page.after && newest < c->getLastMessageEventId()) {
            send({page.chatId, newest, amount(*c), false});
        } else {
            c->stopSyncMessageEvents();
        }
    }
    qDebug() << "event parse time" << timer.elapsed();
}

quint64 MessageEvents::apply(const QSharedPointer<Chat>& c, const QJsonObject& reply, const Page& page)
{
    const MessagingTables& tables = m_context.tables;
    Database::Transaction transaction(tables.database);
    quint64 newest = 0;
    qint64 largestText = 0;
    const QJsonArray events = reply.value(QLatin1String("events")).toArray();
    for (const QJsonValue& value : events) {
        const QJsonObject event = value.toObject();
        largestText = std::max<qint64>(largestText, event.value(QLatin1String("text")).toString().size());
        // An id no event can have is refused with its event: it would move
        // the cursor past every later event for good.
        const quint64 id = JsonNumbers::id(event, "id");
        if (!id) {
            qWarning() << "Message event of chat" << page.chatId << "refused: its id is out of range";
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
    // the burst before it is committed: this commit is the outermost, and the
    // events' changes have reached the chat when it returns.
    if (const Database::CommitResult stored = transaction.commit(); !stored.ok()) {
        qWarning().noquote() << "Message events of chat" << page.chatId << "not stored:" << stored.error;
        return 0;
    }
    return newest;
}

void MessageEvents::onProbe(const QJsonObject& reply, const Page& page)
{
    const auto tooLarge = m_tooLarge.find(page.chatId);
    if (tooLarge == m_tooLarge.end())
        return;
    if (ServerError::isError(reply)) {
        qWarning() << "Message events: the server refused the search for the event of chat" << page.chatId
                   << "after" << tooLarge->cursor << "that the connection could not carry; its catch-up stops";
        m_tooLarge.erase(tooLarge);
        finish(page.chatId);
        return;
    }
    // The event after the one asked for came: the event too large lies at or below it.
    tooLarge->answered = tooLarge->answered ? std::min(tooLarge->answered, page.after) : page.after;
    findTooLarge(page.chatId);
}

// Asking for the event after x is refused while x lies below the event too
// large, and answered once x is that event or past it: the first x answered
// is its id. The steps double until an answer comes, then halve.
void MessageEvents::findTooLarge(quint32 chatId)
{
    const TooLarge t = m_tooLarge.value(chatId);
    const QSharedPointer<Chat> c = m_context.directory.chat(chatId);
    if (!c)
        return;
    if (t.answered != 0 && t.answered <= t.refused) {
        qWarning() << "Message events: the event of chat" << chatId << "after" << t.cursor
                   << "that the connection could not carry was not found; its catch-up stops";
        m_tooLarge.remove(chatId);
        finish(chatId);
        return;
    }
    if (t.answered == t.refused + 1) {
        m_tooLarge.remove(chatId);
        qWarning().noquote() << QStringLiteral("Message events: event %1 of chat %2 is larger than the connection "
                                               "carries; it is skipped")
                                    .arg(t.answered)
                                    .arg(chatId);
        if (const MessagingTables& tables = m_context.tables) {
            Database::Transaction transaction(tables.database);
            tables.chats->setLastMessagesEventId(chatId, std::max(t.answered,
                                                                  tables.chats->lastMessagesEventId(chatId)));
            if (const Database::CommitResult stored = transaction.commit(); !stored.ok())
                qWarning().noquote() << "Message events: the skip of event" << t.answered << "of chat" << chatId
                                     << "is not stored:" << stored.error;
        }
        if (t.answered < c->getLastMessageEventId())
            request(chatId, t.answered);
        else
            finish(chatId);
        return;
    }
    quint64 next = 0;
    if (t.answered == 0) {
        next = t.refused + (t.refused - t.cursor) + 1;
        const quint64 newest = c->getLastMessageEventId();
        if (newest > t.refused)
            next = std::min(next, newest);
    } else {
        next = t.refused + (t.answered - t.refused) / 2;
    }
    send({chatId, next, 1, true});
}

void MessageEvents::finish(quint32 chatId)
{
    if (const QSharedPointer<Chat> c = m_context.directory.chat(chatId))
        c->stopSyncMessageEvents();
}

void MessageEvents::connectionLost(bool tooLarge, bool alone)
{
    ++m_generation;
    if (tooLarge && !m_inFlight.isEmpty()) {
        // From now on one page goes at a time, so that a refused page of one is known to be that one.
        m_onePageAtATime = true;
        const bool single = m_inFlight.size() == 1 && alone;
        for (const Page& page : qAsConst(m_inFlight)) {
            // A page is halved from what it could hold: 300 over a few events shrinks from those few.
            if (const qint64 most = mostEvents(page); most > 1) {
                m_limits.refused(page.chatId, most);
                qInfo() << "Message events: a page of" << most << "events of chat" << page.chatId
                        << "was too large for the connection; the next pages are smaller";
            } else if (!single) {
                m_delayed.insert(page.chatId);
            } else if (page.probe) {
                TooLarge& t = m_tooLarge[page.chatId];
                t.refused = std::max(t.refused, page.after);
            } else {
                qInfo() << "Message events: the event of chat" << page.chatId << "after" << page.after
                        << "is too large for the connection; looking for its id";
                m_tooLarge.insert(page.chatId, TooLarge{page.after, page.after, 0});
            }
        }
    }
    for (const QList<Page>& pages : {m_inFlight.values(), m_waiting})
        for (const Page& page : pages)
            finish(page.chatId);
    m_inFlight.clear();
    m_waiting.clear();
}

void MessageEvents::clear()
{
    ++m_generation;
    m_inFlight.clear();
    m_waiting.clear();
    m_tooLarge.clear();
    m_delayed.clear();
    m_limits.clear();
    m_onePageAtATime = false;
}
