#pragma once

#include "model/Chat.h"
#include "model/HistoryRequest.h"
#include "model/Message.h"
#include "ui/chat/PageOrder.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>

#include <optional>

// Asks for a conversation's history a page at a time as the user scrolls
// within 1500 pixels of either end of the page, with one request out at a
// time, and catches up after every new connection. Reads what the window
// shows from the page's order; the requests leave as signals, each
// with a ticket of its own, and the window hands every history reply back
// through answered() and historyArrived.
class HistoryPager : public QObject
{
    Q_OBJECT
public:
    // What a request was asked relative to: the edge of the page then.
    struct Asked
    {
        bool above = false;
        // Above: the oldest server id on the page when asked; below: the
        // newest. 0: the chat's newest page was asked for, relative to nothing.
        quint64 edge = 0;
        // The catch-up after a new connection: everything newer than the edge.
        bool catchUp = false;
    };
    // Requests whose answers may still come; a reply the connection never
    // brings stays until it is pushed out by newer ones.
    static constexpr int maxAsked = 64;

    static constexpr qlonglong edgePixels = 1500;
    static constexpr qint64 pageSize = 150;

    explicit HistoryPager(const PageOrder& page, QObject* parent = nullptr);

    void setChat(const QSharedPointer<Chat>& chat) { m_chat = chat; }
    // The page shows the chat's newest message.
    bool isAtEnd() const;
    // A scroll event of the page: new and previous top, largest possible top.
    void onScroll(qlonglong newValue, qlonglong oldValue, qlonglong scrollMax);
    // The catch-up: own messages not yet read are asked about again, and
    // everything newer than the newest shown message is asked for (the
    // chat's newest page when none is shown) unless a search view into the
    // past is shown. Live messages wait for the reply.
    void reconnect();
    // The page shows search results (set by the window's search).
    void setSearchMode(bool on) { m_searchMode = on; }
    bool searchMode() const { return m_searchMode; }
    // Search results, or a page whose newest messages were cut to keep
    // older ones, that do not reach the newest message: live messages are
    // not put below them.
    bool showsPastResults() const { return (m_searchMode || m_tailCut) && !isAtEnd(); }
    // The newest messages left the page's bottom (paging down brings them
    // back), or the page was emptied.
    void setTailCut(bool cut) { m_tailCut = cut; }
    bool tailCut() const { return m_tailCut; }
    // The oldest messages left the page's top: there is older history to page to again.
    void headCut() { m_startReached = false; }
    // True when a live message stays off the page because search results
    // into the past are shown; the chat keeps it, and an unread one from
    // someone else asks for attention.
    bool keepsOut(const Message& message);
    // The page of 150 above a server id, asked for whatever the scroll
    // position (a search hit shown in the middle of its history).
    void requestAbove(quint64 serverId);
    // A history reply of any kind arrived: paging may go on; an empty reply
    // to an older page means the start of the history is reached (unless the
    // page was empty: messages may come, with history above them), one to a
    // newer page that it is at its end again.
    void historyArrived(bool empty, bool above);
    // A page that no longer joins the end it was asked for was left out (the
    // top moved down, or the bottom back up, while it was on its way). Paging
    // goes on, at once when the view is near that end.
    void pageLeftOut(bool above);
    // The request a reply answers, taken off the list; none when it was not
    // asked by this pager, or for a page emptied since (pageCleared).
    std::optional<Asked> answered(quint64 ticket);
    // The page was emptied: the pages asked for above or below it belong to
    // no page now. The catch-up stays: it brings the chat's newest messages,
    // which the emptied page waits for to show again, and a reply newer than
    // what fills the page meanwhile still joins it.
    void pageCleared();
    // What the page does about messages stored by the chat's own requests
    // (a catch-up, a sync, a search) rather than a page of this pager.
    enum class Refill {
        None,    // nothing: they lie where paging finds them, or a reply awaited brings them
        Newer,   // asked for: what is newer than the page's newest message
        Whole,   // they fall among the page's messages: the page is to be loaded again
    };
    Refill historyStored(const QList<quint64>& serverIds);

    bool requestEnabled() const { return m_requestEnabled; }
    bool startReached() const { return m_startReached; }
    bool waitingForHistory() const { return m_waiting; }
    qlonglong scrollValue() const { return m_scrollValue; }
    qlonglong scrollMax() const { return m_scrollMax; }
    qint64 lastRequestTime() const { return m_lastRequestTime; }

signals:
    void request(HistoryRequest request);
    void recheckStatuses(QList<quint64> serverIds, uint chatId);
    void attention();
    // The page reaches the chat's newest message again after its tail was cut.
    void atNewest();

private:
    void send(qint64 relativeTo, qint64 amount, bool above);
    void requestBelow();
    // A request whose reply will not be placed.
    QMap<quint64, Asked>::iterator forget(QMap<quint64, Asked>::iterator asked);

    const PageOrder& m_page;
    QSharedPointer<Chat> m_chat;
    bool m_requestEnabled = true;
    bool m_startReached = false;
    bool m_waiting = true;
    bool m_searchMode = false;
    bool m_tailCut = false;
    qlonglong m_scrollValue = 0;
    qlonglong m_scrollMax = 0;
    qint64 m_lastRequestTime = 0;
    // Ticket -> what it asked, for the requests not answered yet.
    QMap<quint64, Asked> m_asked;
};
