#pragma once

#include "model/Chat.h"
#include "model/Message.h"
#include "ui/chat/MessageLines.h"
#include "ui/chat/PageOrder.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

// The messages of one conversation page and the script that puts them there.
// Keeps the shown messages in a PageOrder, whose one exit every message that
// leaves the page takes, holds live messages back while the page waits for its first
// history reply, decides the date and name lines, and turns every change
// into page statements. A batch of history becomes one script with a single
// insertion into the document, and so does a burst of live messages: those
// added in one turn of the event loop reach the page together at its end
// (the tables know them at once; any other change shows the burst first).
// Keeps at most `limit` messages: new ones at the bottom push the oldest off
// the top, an older page put on top pushes the newest off the bottom
// (tailCut); the history brings them back. While waiting it holds only the
// live messages the page will keep. Needs no web view: the window runs what
// `script` hands out.
class MessageStream : public QObject
{
    Q_OBJECT
public:
    using Shown = PageOrder::Shown;
    using History = PageOrder::Messages;
    struct FileOptions
    {
        bool autoload = false;    // fetch recent files of history without a click
    };

    // Two pages of history, and a screenful of live messages over them.
    static constexpr int defaultLimit = 300;

    explicit MessageStream(QObject* parent = nullptr);

    int limit() const { return m_limit; }
    void setLimit(int most) { m_limit = qMax(1, most); }

    void setChat(const QSharedPointer<Chat>& chat) { m_chat = chat; }
    void setFileOptions(const FileOptions& options) { m_fileOptions = options; }
    // The real server id of the message being edited in the input box, 0 for none.
    void setEditingLookup(std::function<quint64()> lookup) { m_editingServerId = std::move(lookup); }

    // The page's messages and their order; it says when they leave.
    const PageOrder& order() const { return m_order; }
    const Shown& shown() const { return m_order.shown(); }
    QSharedPointer<Message> shownMessage(quint64 localId) const { return m_order.message(localId); }
    QSharedPointer<Message> byServerId(quint64 serverId) const { return m_order.byServerId(serverId); }
    // The oldest and newest real server ids on the page, 0 when none.
    quint64 oldestServerId() const { return m_order.oldestServerId(); }
    quint64 newestServerId() const { return m_order.newestServerId(); }
    // The first message block of the page, null when none. A message still
    // without a server id stays where it was put: below the messages whose
    // server ids were on the page above it then.
    QSharedPointer<Message> topMessage() const { return m_order.first(); }
    int heldCount() const { return m_held.size(); }
    // The shown messages as a history batch, in the page's order, newest first.
    History newestFirst() const { return m_order.newestFirst(); }

    // Live messages wait (in their order of arrival) until historyArrived();
    // of those with a server id only the newest `limit` are kept.
    bool isWaiting() const { return m_waiting; }
    void setWaiting(bool waiting) { m_waiting = waiting; }

    // A message sent or received now; held back while waiting. Reaches the
    // page with the others of its burst, unless the page's top is already
    // newer than it (a history page brought newer ones first): it belongs
    // above the top, where paging finds it.
    void add(const QSharedPointer<Message>& message);
    // Hands the burst of live messages to the page now.
    void showBurst();
    bool hasBurst() const { return m_burstOpen; }
    // Both lists are ordered newest first; each batch is inserted at once,
    // without the messages the history cleared up to. A batch asked for
    // relative to an end of the page (its newest server id when asked below,
    // its oldest when asked above; 0: none) joins the page only while that end
    // has not moved away from it since: otherwise there would be a hole
    // between the page and the batch, and it is left out (false).
    // A batch below the page: only messages newer than its bottom go below
    // it; the older ones not shown belong above or among what is shown.
    bool appendHistory(const History& newestFirst, quint64 askedBelow = 0);
    // A page older than the page's top: only messages older than the top go on top.
    bool prependHistory(const History& newestFirst, quint64 askedAbove = 0);
    // After a history reply: when the page was waiting, reports the unread
    // tail, shows the held-back messages below and stops waiting. True when it was waiting.
    bool historyArrived();

    void serverIdReceived(quint64 localId, quint64 serverId, bool selfChat);
    void updateStatuses(const QMap<quint64, Message::Status>& statuses);
    void updateLifetimes(const QMap<quint64, quint32>& lifetimes);
    void statusError(quint64 localId);
    // Someone edited a message on the server.
    void editArrived(const QByteArray& newText, quint64 serverId, bool verified);
    // A message whose text changed here (an own edit) is shown anew.
    void showEdited(const QSharedPointer<Message>& message);
    void remove(const Message& message);
    // Messages deleted on the server; gives back the server ids that were shown.
    QList<quint64> removeByServerIds(const QList<quint64>& serverIds);
    // The history was cleared on the server up to and including serverId.
    void clearUpTo(quint64 serverId);
    // Messages from serverId up were stored again after a clearing: batches may show them.
    void storedAgain(quint64 serverId);
    // The page was emptied: every message leaves it.
    void reset();
    // The page was made anew: what was handed out before went to no page,
    // and an open burst is dropped (its messages are kept).
    void discardScripts();
    // The messages kept so far go onto the new page, in their order (none of them leaves).
    void showAgain();
    // A file message got a new local id when its transfer ended: it stays
    // shown under that id. Null when `oldId` was not shown.
    QSharedPointer<Message> rekey(quint64 oldId);

signals:
    // Statements to run in the page, in order.
    void script(QString statements);
    // Someone else's message not yet Read is on the page (live: just arrived).
    void unreadShown(quint64 serverId, bool live);
    // Someone else's unread message arrived but waits off the page.
    void attention();
    // A message leaves the page (an edit of it must end); what left is in order().left.
    void leaving(quint64 localId);
    // The whole page must go.
    void clearRequested();
    // A message was put on the page.
    void shownAdded(QSharedPointer<Message> message);
    // The newest messages left the bottom of the page to keep it within the limit.
    void tailCut();
    // The oldest messages left the top of the page to keep it within the limit.
    void headCut();
    // Messages left the page to keep it within the limit.
    void trimmed(int count);

private:
    // Collects the statements of one message; history messages are reported
    // unread as such. On top, a message without a server id goes by the one it
    // was stored under; else below the newest on the page.
    void push(const QSharedPointer<Message>& message, bool history, bool onTop = false);
    // The statements that show a message on the page.
    void pushBlock(const QSharedPointer<Message>& message, bool history);
    void pushFile(const QSharedPointer<Message>& message, bool history);
    void pushLines(const QSharedPointer<Message>& message);
    // False when the page's end moved away from where a batch was asked for.
    bool joinsTop(quint64 askedAbove);
    bool joinsBottom(quint64 askedBelow);
    // The page's top is newer than this live message: it goes nowhere.
    bool passedByTop(const Message& message);
    bool isCleared(const Message& message) const;
    void pushOldTopLines(const QSharedPointer<Message>& oldTop, const QSharedPointer<Message>& batchNewest);
    void flush(const QString& insertion);
    // The pushed blocks into the document, then the top cut to the limit.
    void flushAppended(bool scrollDown);
    void hold(const QSharedPointer<Message>& message);
    void showStatus(Message& message, Message::Status status);
    void recomputeBottom();
    // Past the limit: the oldest leave the top (after an addition at the
    // bottom), or the newest leave the bottom (after a page on top). The
    // top's statement follows at the next flushAppended.
    void trimTop();
    void trimBottom();
    bool isGroup() const { return m_chat && m_chat->isGroup(); }

    QSharedPointer<Chat> m_chat;
    PageOrder m_order;
    // The history was cleared up to this server id: no batch brings older ones back.
    quint64 m_clearedUpTo = 0;
    History m_held;
    QSet<quint64> m_heldIds;                  // local ids
    QMap<quint64, quint64> m_heldServerIds;   // server id -> local id
    MessageLines m_lines;
    QStringList m_batch;
    QTimer m_burstEnd;
    bool m_burstOpen = false;
    int m_burstSize = 0;
    bool m_burstScrollDown = false;
    bool m_topCut = false;
    bool m_waiting = false;
    int m_limit = defaultLimit;
    FileOptions m_fileOptions;
    std::function<quint64()> m_editingServerId;
};
