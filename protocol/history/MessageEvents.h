#pragma once

#include "protocol/OversizeReply.h"
#include "protocol/history/PageLimits.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSharedPointer>

#include <functional>

class Chat;
struct MessagingContext;

// The replay of a chat's message events (edits, deletions, cleared
// history) after the newest one applied, page by page ("get_message_events",
// 300 events).
// The chat's stored event cursor moves, in the page's transaction, only over
// what the page brought, and only over ids after the one asked for and up to
// the chat's newest event the contact list named: an event with any other id
// is refused. A page stays within what the connection carries: its size is
// learned from the largest text of the chat's last page. An answer too large
// for the connection tells which events it held and how large each was
// (OversizeReply): the same page is asked again with no more events than
// fit, and an event the connection carries on no page (too large alone, or
// the only event of an answer too large) is skipped by its own id with a
// line in the log: the cursor moves past it, so no later start asks for it
// again. One page of a chat is at the server at a time.
class MessageEvents : public QObject
{
    Q_OBJECT
public:
    // Applies one event to its chat (inside the page's transaction).
    using Applier = std::function<void(const QSharedPointer<Chat>&, const QJsonObject&)>;
    static constexpr qint64 kPageAmount = 300;

    MessageEvents(MessagingContext& context, Applier apply, QObject* parent = nullptr);

    // Replays the events of the chat after eventId.
    void request(quint32 chatId, quint64 eventId);
    // Pages at the server.
    bool inFlight() const { return !m_inFlight.isEmpty(); }
    // The connection went: the pages out end, the next sign-in asks again.
    void connectionLost();
    // A message cut short at the connection's hard limit that names no
    // request: the answer of each page in flight that asked for every event
    // it named; of every page in flight when it named nothing. True when a
    // page took it.
    bool answerCutShort(const QJsonObject& summary);
    // Logged out: nothing goes on, nothing learned is kept.
    void clear();

private:
    struct Page
    {
        quint32 chatId = 0;
        quint64 after = 0;
        qint64 amount = 0;
    };

    // How many events the chat's next page asks for.
    qint64 amount(const Chat& c) const;
    void send(const Page& page);
    void onPage(const QJsonObject& reply, const Page& page);
    // Applies the page's events in one transaction with the cursor; the newest id applied (0: none).
    quint64 apply(const QSharedPointer<Chat>& c, const QJsonObject& reply, const Page& page);
    // The page's answer was too large for the connection: a smaller page, or the skip of its first event.
    void onTooLarge(const QJsonObject& reply, const Page& page);
    // The events of an answer too large, when each is one the page asked for (ids after the
    // page's, rising, up to the chat's newest); empty otherwise.
    QList<OversizeReply::Item> checkedItems(const QJsonObject& reply, const Page& page, quint64 newest) const;
    // The same for any answer: its events read whole and, when it was cut
    // short, the one being read then.
    static QList<OversizeReply::Item> namedItems(const QJsonObject& reply, const Page& page, quint64 newest);
    // The page's answer was cut short at the connection's hard limit: its
    // first event is skipped when it is shown to be too large alone and the
    // answer is surely the page's; either way the chat's pages ask for fewer
    // events from now on. The connection ends under the answer: the next
    // sign-in asks again.
    void onCutShort(const QJsonObject& reply, const Page& page, bool sure);
    // Moves the cursor past an event no connection carries; false when that is not stored.
    bool skip(quint32 chatId, quint64 eventId);
    void finish(quint32 chatId);

    MessagingContext& m_context;
    Applier m_apply;
    PageLimits m_limits;
    QHash<quint64, Page> m_inFlight;   // by a serial of this object's own
    quint64 m_serial = 0;
};
