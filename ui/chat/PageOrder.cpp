/*
 * Keeps a page's messages in maps that must change together: the local-id map owns them, and each
 * is also entered either by server id or as unsent. placeOf() turns this into a sortable key, on
 * which the page's ends, its sorting and its cuts rest. put() adds a message, while
 * serverIdKnown() and rekey() move its entries. Removal runs detach() on every message first and
 * announce() once for the batch, so a listener finds the page already without them.
 */
#include "ui/chat/PageOrder.h"

#include <algorithm>

PageOrder::PageOrder(QObject* parent)
    : QObject(parent)
{
}

// Null both for an unknown id and for a message that no longer exists, since this map holds it
// weakly.
QSharedPointer<Message> PageOrder::byServerId(quint64 serverId) const
{
    return m_serverIds.value(serverId).toStrongRef();
}

QList<quint64> PageOrder::serverIds() const
{
    QList<quint64> ids;
    for (auto it = m_serverIds.cbegin(); it != m_serverIds.cend(); ++it) {
        if (it.value().toStrongRef())
            ids << it.key();
    }
    return ids;
}

quint64 PageOrder::oldestServerId() const
{
    for (auto it = m_serverIds.cbegin(); it != m_serverIds.cend(); ++it) {
        if (it.value().toStrongRef())
            return it.key();
    }
    return 0;
}

quint64 PageOrder::newestServerId() const
{
    for (auto it = m_serverIds.cend(); it != m_serverIds.cbegin();) {
        --it;
        if (it.value().toStrongRef())
            return it.key();
    }
    return 0;
}

// A message with server id 120 gets (120, 0, local id), and unsent message 57 put under it gets
// (120, 1, 57), so it sorts after 120 and before 121.
PageOrder::Place PageOrder::placeOf(const Message& message) const
{
    const quint64 localId = message.getId();
    // Its server id may be known to the chat already: it is still where it was put.
    const auto unsent = m_unsentBelow.constFind(localId);
    if (unsent != m_unsentBelow.cend())
        return {unsent.value(), 1, localId};
    return {message.getServerId(true), 0, localId};
}

QSharedPointer<Message> PageOrder::first() const
{
    return end(true);
}

QSharedPointer<Message> PageOrder::last() const
{
    return end(false);
}

QSharedPointer<Message> PageOrder::end(bool top) const
{
    // A message still without a server id may stand beyond the known ids.
    QSharedPointer<Message> found = byServerId(top ? oldestServerId() : newestServerId());
    // Each unsent message is weighed against the best found so far; on a page without server ids
    // the first of them starts as the find.
    for (auto it = m_unsentBelow.cbegin(); it != m_unsentBelow.cend(); ++it) {
        const QSharedPointer<Message> unsent = m_shown.value(it.key());
        if (unsent && (!found || (top ? placeOf(*unsent) < placeOf(*found) : placeOf(*found) < placeOf(*unsent))))
            found = unsent;
    }
    return found;
}

PageOrder::Messages PageOrder::newestFirst() const
{
    Messages all = m_shown.values();
    std::sort(all.begin(), all.end(),
              [this](const auto& a, const auto& b) { return placeOf(*b) < placeOf(*a); });
    return all;
}

void PageOrder::put(const QSharedPointer<Message>& message, bool onTop)
{
    const quint64 serverId = message->getServerId(true);
    if (serverId != 0) {
        m_serverIds.insert(serverId, message);
    } else {
        // Looked up before this message is entered, or it could find itself as the bottom. An
        // unsent bottom passes on the id it went below: two messages put after 120 both get 120
        // and keep their local-id order. An empty page gives 0.
        const QSharedPointer<Message> bottom = onTop ? nullptr : last();
        m_unsentBelow.insert(message->getId(),
                             onTop ? message->getServerId(false) : bottom ? std::get<0>(placeOf(*bottom)) : 0);
    }
    m_shown.insert(message->getId(), message);
    // The lambda holds the message weakly, so the connection does not keep it alive, and it reads
    // the id at delivery, so an id changed by then is the one reported.
    connect(
        message.data(), &Message::deleteMe, this,
        [this, weak = message.toWeakRef()] {
            if (const QSharedPointer<Message> gone = weak.toStrongRef())
                emit deleted(gone->getId());
        },
        Qt::QueuedConnection);
}

void PageOrder::serverIdKnown(quint64 localId, quint64 serverId)
{
    const QSharedPointer<Message> message = m_shown.value(localId);
    if (!message || serverId == 0)
        return;
    // The unsent entry has to go, because placeOf() and detach() look there first and would go on
    // using the old place.
    m_unsentBelow.remove(localId);
    m_serverIds.insert(serverId, message);
}

// The message already carries its new id, so only the map keys move. The contains() test keeps a
// message that has a server id from gaining an unsent entry of 0.
QSharedPointer<Message> PageOrder::rekey(quint64 oldId)
{
    const QSharedPointer<Message> message = m_shown.take(oldId);
    if (message) {
        m_shown.insert(message->getId(), message);
        if (m_unsentBelow.contains(oldId))
            m_unsentBelow.insert(message->getId(), m_unsentBelow.take(oldId));
    }
    return message;
}

void PageOrder::detach(const QSharedPointer<Message>& message)
{
    const quint64 localId = message->getId();
    m_shown.remove(localId);
    if (m_unsentBelow.remove(localId) == 0) {
        const quint64 serverId = message->getServerId(true);
        // Only its own entry: a message without one on the page leaves another's alone.
        const auto it = m_serverIds.find(serverId);
        if (it != m_serverIds.end() && it.value().toStrongRef() == message)
            m_serverIds.erase(it);
    }
    disconnect(message.data(), nullptr, this, nullptr);
}

void PageOrder::announce(const Messages& gone)
{
    if (gone.isEmpty())
        return;
    QList<quint64> serverIds;
    for (const QSharedPointer<Message>& message : gone) {
        emit leaving(message->getId());
        if (const quint64 serverId = message->getServerId(true))
            serverIds << serverId;
    }
    emit left(serverIds);
}

void PageOrder::take(const Messages& gone)
{
    Messages taken;
    for (const QSharedPointer<Message>& message : gone) {
        // Passes over nulls, messages that are not on the page and repeats in the list; a repeat
        // fails here because its first turn detached it.
        if (message && m_shown.value(message->getId()) == message) {
            detach(message);
            taken << message;
        }
    }
    announce(taken);
}

PageOrder::Messages PageOrder::cutTop(int count)
{
    return cut(count, true);
}

PageOrder::Messages PageOrder::cutBottom(int count)
{
    return cut(count, false);
}

PageOrder::Messages PageOrder::cut(int count, bool fromTop)
{
    Messages gone;
    for (; count > 0; --count) {
        // The edge is looked up anew after each detach, so unsent messages are cut in their turn.
        // A count above the page's size just empties it.
        const QSharedPointer<Message> edge = end(fromTop);
        if (!edge)
            break;
        detach(edge);
        gone << edge;
    }
    announce(gone);
    return gone;
}

// Only picks the messages and leaves the page unchanged. With ids 100, 110 and 120, a call for 110
// gives 100 and 110, with 110 as the inclusive boundary; a call for 115 gives the same two, with
// 120 as the boundary that stays; a call for 130 finds no boundary and gives all.
PageOrder::Messages PageOrder::upTo(quint64 serverId, QSharedPointer<Message>* boundary, bool* inclusive) const
{
    Messages gone;
    auto bound = m_serverIds.lowerBound(serverId);
    while (bound != m_serverIds.cend() && !bound.value().toStrongRef())
        ++bound;
    *boundary = bound == m_serverIds.cend() ? nullptr : bound.value().toStrongRef();
    const quint64 boundaryId = *boundary ? bound.key() : 0;
    // Only a message at the cleared id goes itself; a newer one found by the
    // bound stays, with everything above it.
    *inclusive = *boundary && boundaryId == serverId;
    if (*inclusive)
        ++bound;
    for (auto it = m_serverIds.cbegin(); it != bound; ++it) {
        if (const QSharedPointer<Message> message = it.value().toStrongRef())
            gone << message;
    }
    // Messages still without a server id above the boundary's block go with the page's blocks.
    for (auto it = m_unsentBelow.cbegin(); it != m_unsentBelow.cend(); ++it) {
        // Without a boundary every unsent message goes. With boundary 120, one put below 110 goes
        // and one put below 120 stays.
        if ((!*boundary || it.value() < boundaryId) && m_shown.contains(it.key()))
            gone << m_shown.value(it.key());
    }
    return gone;
}

void PageOrder::takeAll() { take(m_shown.values()); }
