#pragma once

#include "protocol/history/CutAnswerPolicy.h"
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
// what the page brought, and only over ids after the one asked for and up to
// the chat's newest event the contact list named: an event with any other id
// is refused. A page stays within what the connection carries: its size is
// learned from the largest text of the chat's last page. A page whose
// answer did not come whole (too large for the connection, cut short at its
// hard limit, or lost with it) goes on as CutAnswerPolicy says, as a page of
// history does: an event the connection carries on no page is skipped by its
// own id with a line in the log (the cursor moves past it, so no later start
// asks for it again). The events such an answer named, with their sizes, are
// remembered: the next pages pass over those no connection carries without
// asking for them again, and stop before one that does not fit. A chat with no way left stops its replay, with a line
// in the log, until the program starts again; the other chats go on. One
// page of a chat is at the server at a time (PagesOut, shared with history).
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
    bool inFlight() const;
    // The connection went: the pages out end, each asked again smaller
    // after the next sign-in.
    void connectionLost();
    // Logged out: nothing goes on, nothing learned is kept.
    void clear();

private:
    struct Page
    {
        quint32 chatId = 0;
        quint64 after = 0;
        qint64 amount = 0;
        bool alone = false;
    };

    // How many events the chat's next page asks for.
    qint64 amount(const Chat& c) const;
    // The page goes to the server once its turn comes.
    void send(Page page);
    void sendNow(const Page& page);
    void onPage(const QJsonObject& reply, const Page& page);
    // Applies the page's events in one transaction with the cursor; the newest id applied (0: none).
    quint64 apply(const QSharedPointer<Chat>& c, const QJsonObject& reply, const Page& page);
    // The page as the one policy of cut answers sees it.
    CutAnswerPolicy::Page cutPage(const Page& page) const;
    // The page's answer did not come whole: the policy's next step.
    void onCut(CutAnswerPolicy::Answer answer, const QJsonObject& reply, const Page& page,
               CutAnswerPolicy::Claim claim);
    // The chat's next page, after `after`, of `amount` events at most: the
    // events an answer too large named are not asked for again.
    void sendAfter(const Chat& c, quint64 after, qint64 amount, bool alone);
    // Moves the cursor past an event no connection carries; false when that is not stored.
    bool skip(quint32 chatId, quint64 eventId);
    void finish(quint32 chatId);

    MessagingContext& m_context;
    Applier m_apply;
    PageLimits m_limits;
    QHash<quint32, Page> m_pages;   // by chat: the page out or waiting to go
    // Chats an answer was charged to beside another: their pages go alone
    // from then on, so that each later answer cut short is surely theirs.
    QSet<quint32> m_alone;
    QSet<quint32> m_stopped;   // chats with no way left, until the program starts again
    // By chat: the events an answer too large named (ids and sizes), oldest
    // first, that the replay has not passed yet.
    QHash<quint32, QList<OversizeReply::Item>> m_known;
};
