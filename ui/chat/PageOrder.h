#pragma once

#include "model/Message.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QWeakPointer>

#include <tuple>

// The messages on one conversation page and their order: by local id
// (strongly), by real server id (weakly), and for those still without a
// server id the server id they went below. Every message leaves the page
// through take(), whatever the road (a cut to the limit, a deletion, a
// cleared history, the page emptied): it says `leaving` for each and `left`
// once for them all, so what follows the page (the read reports, an edit of
// a message) never keeps one that is gone. A message deleted here (deleteMe)
// is reported as `deleted`, for the page to take it off.
class PageOrder : public QObject
{
    Q_OBJECT
public:
    using Shown = QMap<quint64, QSharedPointer<Message>>;
    using Messages = QList<QSharedPointer<Message>>;
    // Where a message sits on the page: a message still without a server id
    // right below the server id it was put under, those in their order of
    // local ids.
    using Place = std::tuple<quint64, int, quint64>;

    explicit PageOrder(QObject* parent = nullptr);

    const Shown& shown() const { return m_shown; }
    int size() const { return m_shown.size(); }
    bool isEmpty() const { return m_shown.isEmpty(); }
    bool contains(quint64 localId) const { return m_shown.contains(localId); }
    QSharedPointer<Message> message(quint64 localId) const { return m_shown.value(localId); }
    QSharedPointer<Message> byServerId(quint64 serverId) const;
    // The real server ids on the page, oldest first.
    QList<quint64> serverIds() const;
    // The oldest and newest real server ids on the page, 0 when none.
    quint64 oldestServerId() const;
    quint64 newestServerId() const;
    // The first (last) message block of the page, null when none.
    QSharedPointer<Message> first() const;
    QSharedPointer<Message> last() const;
    Place placeOf(const Message& message) const;
    // The page's messages in its order, newest first.
    Messages newestFirst() const;

    // Puts a message on the page: by its server id, or, still without one,
    // below the page's bottom (on top: below the server id it was stored under).
    void put(const QSharedPointer<Message>& message, bool onTop);
    // A message on the page learnt its server id; it stays where it is shown.
    void serverIdKnown(quint64 localId, quint64 serverId);
    // A file message got a new local id: it stays on the page under that id.
    QSharedPointer<Message> rekey(quint64 oldId);

    // The one way off the page.
    void take(const Messages& gone);
    // The oldest (newest) `count` messages, taken off in the page's order.
    Messages cutTop(int count);
    Messages cutBottom(int count);
    // The messages up to and including serverId, with those still without a
    // server id above the first block that stays; `boundary` is that block
    // (null when none stays), `inclusive` whether it is the message at
    // serverId itself (and goes too).
    Messages upTo(quint64 serverId, QSharedPointer<Message>* boundary, bool* inclusive) const;
    void takeAll();

signals:
    // A message leaves the page (an edit of it must end).
    void leaving(quint64 localId);
    // Messages left the page: their real server ids (none for those still without one).
    void left(QList<quint64> serverIds);
    // A message on the page was deleted here.
    void deleted(quint64 localId);

private:
    Messages cut(int count, bool fromTop);
    QSharedPointer<Message> end(bool top) const;
    void detach(const QSharedPointer<Message>& message);
    void announce(const Messages& gone);

    Shown m_shown;
    QMap<quint64, QWeakPointer<Message>> m_serverIds;
    // Messages still without a server id (local id) -> the server id they
    // went below on the page (0: above all).
    QMap<quint64, quint64> m_unsentBelow;
};
