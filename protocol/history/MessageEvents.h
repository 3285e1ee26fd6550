#pragma once

#include "protocol/history/PageLimits.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QSharedPointer>

#include <functional>

class Chat;
struct MessagingContext;

// The replay of a chat's message events (edits, deletions, cleared
// history) after the newest one applied, page by page ("get_message_events",
// 300 events).
// The chat's stored event cursor moves, in the page's transaction, only over
// what the page brought. A page stays within what the connection carries:
// its size is learned from the largest text of the chat's last page, and a
// page the connection refused for its size is halved (PageLimits), from no
// more than the ids up to the chat's newest event. An event
// that no connection carries on its own is found by asking for single
// events further on (each reply small, or refused as well) and skipped with
// a line in the log: the cursor moves past it, so no later start asks for it
// again. One page of a chat is at the server at a time.
class MessageEvents : public QObject
{
    Q_OBJECT
public:
    // Applies one event to its chat (inside the page's transaction).
    using Applier = std::function<void(const QSharedPointer<Chat>&, const QJsonObject&)>;
    static constexpr qint64 kPageAmount = 300;
    // After a refusal that could not be told apart from a history page's,
    // a chat's next page waits this long, so that the next refusal can.
    static constexpr int kRetryDelayMs = 3000;

    MessageEvents(MessagingContext& context, Applier apply, QObject* parent = nullptr);

    // Replays the events of the chat after eventId.
    void request(quint32 chatId, quint64 eventId);
    // Pages at the server.
    bool inFlight() const { return !m_inFlight.isEmpty(); }
    // The connection went, refusing a reply past its frame limit when
    // tooLarge; alone: nothing but these pages was waiting for a reply of
    // that size.
    void connectionLost(bool tooLarge, bool alone);
    // Logged out: nothing goes on, nothing learned is kept.
    void clear();

private:
    struct Page
    {
        quint32 chatId = 0;
        quint64 after = 0;
        qint64 amount = 0;
        bool probe = false;   // asked to find an event too large to carry
    };
    // The search for the first event after `cursor`, which no connection
    // carries: asking for the event after `refused` was refused, asking for
    // the one after `answered` (0: not asked yet) was answered.
    struct TooLarge
    {
        quint64 cursor = 0;
        quint64 refused = 0;
        quint64 answered = 0;
    };

    // How many events the chat's next page asks for.
    qint64 amount(const Chat& c) const;
    // The most events the page can bring.
    qint64 mostEvents(const Page& page) const;
    void send(const Page& page);
    void onPage(const QJsonObject& reply, const Page& page);
    // Applies the page's events in one transaction with the cursor; the newest id applied (0: none).
    quint64 apply(const QSharedPointer<Chat>& c, const QJsonObject& reply, const Page& page);
    void onProbe(const QJsonObject& reply, const Page& page);
    // The next single event to ask for, or the skip once the event is known.
    void findTooLarge(quint32 chatId);
    void sendWaiting();
    void finish(quint32 chatId);

    MessagingContext& m_context;
    Applier m_apply;
    PageLimits m_limits;
    QHash<quint64, Page> m_inFlight;   // by a serial of this object's own
    QList<Page> m_waiting;              // one page at a time after a refusal
    QHash<quint32, TooLarge> m_tooLarge;
    QSet<quint32> m_delayed;            // chats whose next page waits kRetryDelayMs
    bool m_onePageAtATime = false;
    quint64 m_serial = 0;
    quint64 m_generation = 0;   // of the connection: a delayed page of one that went is not sent
};
