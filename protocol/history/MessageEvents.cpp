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
    if (!c)
        return;
    // The page out goes on up to the chat's newest event by itself.
    const auto sameChat = [chatId](const Page& page) { return page.chatId == chatId; };
    if (std::any_of(m_inFlight.cbegin(), m_inFlight.cend(), sameChat))
        return;
    send({chatId, eventId, amount(*c)});
}

qint64 MessageEvents::amount(const Chat& c) const
{
    const qint64 cap = m_limits.cap(c.getId());
    return cap > 0 ? std::min(kPageAmount, cap) : kPageAmount;
}

void MessageEvents::send(const Page& page)
{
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
                                          if (OversizeReply::isTooLarge(reply))
                                              onTooLarge(reply, answered);
                                          else
                                              onPage(reply, answered);
                                      });
    if (id == 0) {
        m_inFlight.remove(serial);
        finish(page.chatId);
    }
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
            send({page.chatId, newest, amount(*c)});
        } else {
            c->stopSyncMessageEvents();
        }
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

QList<OversizeReply::Item> MessageEvents::checkedItems(const QJsonObject& reply, const Page& page,
                                                       quint64 newest) const
{
    return OversizeReply::complete(reply) ? namedItems(reply, page, newest) : QList<OversizeReply::Item>();
}

QList<OversizeReply::Item> MessageEvents::namedItems(const QJsonObject& reply, const Page& page, quint64 newest)
{
    QList<OversizeReply::Item> items = OversizeReply::items(reply, QStringLiteral("events"));
    const OversizeReply::Item open = OversizeReply::openItem(reply, QStringLiteral("events"));
    if (open.id != 0)
        items.append(open);
    quint64 previous = page.after;
    for (const OversizeReply::Item& item : items) {
        if (item.id <= previous || item.id > newest)
            return {};
        previous = item.id;
    }
    return items;
}

// The events of the answer are known by their own bytes: the first one is
// skipped only when it is shown to be too large by itself (its own text is
// past the limit, or it came alone); otherwise the same page is asked again
// with the events that fit, and the one that does not fit comes first in a
// later page, alone if need be.
void MessageEvents::onTooLarge(const QJsonObject& reply, const Page& page)
{
    if (OversizeReply::cutShort(reply)) {
        onCutShort(reply, page, true);
        return;
    }
    const QSharedPointer<Chat> c = m_context.directory.chat(page.chatId);
    if (!c)
        return;
    const quint64 newest = c->getLastMessageEventId();
    const QList<OversizeReply::Item> items = checkedItems(reply, page, newest);
    if (items.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Message events: an answer of %1 bytes for chat %2 after %3 was too "
                                               "large for the connection and did not list the events asked for; "
                                               "its catch-up stops")
                                    .arg(OversizeReply::bytes(reply))
                                    .arg(page.chatId)
                                    .arg(page.after);
        finish(page.chatId);
        return;
    }
    const OversizeReply::Item& first = items.first();
    if (items.size() == 1 || OversizeReply::tooLargeAlone(first)) {
        if (!skip(page.chatId, first.id))
            finish(page.chatId);
        else if (first.id < newest)
            send({page.chatId, first.id, amount(*c)});
        else
            finish(page.chatId);
        return;
    }
    int fit = OversizeReply::leadingFit(items, PageLimits::kPageBytes);
    if (fit >= items.size())
        fit = items.size() / 2;
    fit = std::max(1, fit);
    qInfo() << "Message events: a page of" << items.size() << "events of chat" << page.chatId
            << "was too large for the connection; asking for" << fit;
    send({page.chatId, page.after, fit});
}

void MessageEvents::onCutShort(const QJsonObject& reply, const Page& page, bool sure)
{
    const QSharedPointer<Chat> c = m_context.directory.chat(page.chatId);
    if (!c)
        return;
    const quint64 newest = c->getLastMessageEventId();
    const QList<OversizeReply::Item> named = namedItems(reply, page, newest);
    if (named.isEmpty() && !OversizeReply::namesNothing(reply)) {
        qWarning() << "Message events: an answer for chat" << page.chatId << "after" << page.after
                   << "went past the connection's limit and named no event asked for; its catch-up stops";
        finish(page.chatId);
        return;
    }
    // The connection ends under the answer: the next sign-in asks again,
    // after the event skipped, and for fewer events either way: those after
    // the one skipped may go past the limit together too, and each such
    // answer would cost a connection for one event.
    if (sure && !named.isEmpty() && OversizeReply::tooLargeAlone(named.first())) {
        skip(page.chatId, named.first().id);
    } else if (page.amount <= 1) {
        qWarning() << "Message events: the answer for one event of chat" << page.chatId << "after" << page.after
                   << "went past the connection's limit; its catch-up stops";
        finish(page.chatId);
        return;
    }
    const qint64 fit = OversizeReply::amountAfterCut(OversizeReply::items(reply, QStringLiteral("events")),
                                                     page.amount);
    m_limits.noteCut(page.chatId, fit);
    qWarning() << "Message events: the answer to a page of" << page.amount << "events of chat" << page.chatId
               << "went past the connection's limit; the next connection asks for" << fit;
    finish(page.chatId);
}

bool MessageEvents::answerCutShort(const QJsonObject& summary)
{
    return OversizeReply::handOutCutShort(
        summary, m_inFlight,
        [this](const QJsonObject& reply, const Page& page) {
            const QSharedPointer<Chat> c = m_context.directory.chat(page.chatId);
            return c && !namedItems(reply, page, c->getLastMessageEventId()).isEmpty();
        },
        [this](const QJsonObject& reply, const Page& page, bool sure) { onCutShort(reply, page, sure); });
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
    if (const QSharedPointer<Chat> c = m_context.directory.chat(chatId))
        c->stopSyncMessageEvents();
}

void MessageEvents::connectionLost()
{
    for (const Page& page : qAsConst(m_inFlight))
        finish(page.chatId);
    m_inFlight.clear();
}

void MessageEvents::clear()
{
    m_inFlight.clear();
    m_limits.clear();
}
