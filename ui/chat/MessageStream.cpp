#include "ui/chat/MessageStream.h"

#include "model/User.h"
#include "ui/chat/FileLinkTokens.h"
#include "ui/chat/MessageScripts.h"

#include <QDebug>
#include <QFile>

#include <algorithm>

namespace {
bool isRead(const Message& message) { return message.getStatus() == Message::Read; }
} // namespace

MessageStream::MessageStream(QObject* parent)
    : QObject(parent)
{
    // Fires once the events already queued (the rest of the burst) are handled.
    m_burstEnd.setSingleShot(true);
    m_burstEnd.setInterval(0);
    connect(&m_burstEnd, &QTimer::timeout, this, &MessageStream::showBurst);
}

QSharedPointer<Message> MessageStream::byServerId(quint64 serverId) const
{
    return m_serverIds.value(serverId).toStrongRef();
}

MessageStream::History MessageStream::newestFirst() const
{
    History all = m_shown.values();
    std::sort(all.begin(), all.end(),
              [this](const auto& a, const auto& b) { return placeOf(*b) < placeOf(*a); });
    return all;
}

MessageStream::Place MessageStream::placeOf(const Message& message) const
{
    const quint64 localId = message.getId();
    // Its server id may be known to the chat already: it is still where it was put.
    const auto unsent = m_unsentBelow.constFind(localId);
    if (unsent != m_unsentBelow.cend())
        return {unsent.value(), 1, localId};
    return {message.getServerId(true), 0, localId};
}

QSharedPointer<Message> MessageStream::firstShown()
{
    QSharedPointer<Message> first = topServerId() ? m_serverIds.first().toStrongRef() : nullptr;
    for (auto it = m_unsentBelow.cbegin(); it != m_unsentBelow.cend(); ++it) {
        const QSharedPointer<Message> unsent = m_shown.value(it.key());
        if (unsent && (!first || placeOf(*unsent) < placeOf(*first)))
            first = unsent;
    }
    return first;
}

QSharedPointer<Message> MessageStream::lastShown()
{
    QSharedPointer<Message> last = bottomServerId() ? m_serverIds.last().toStrongRef() : nullptr;
    for (auto it = m_unsentBelow.cbegin(); it != m_unsentBelow.cend(); ++it) {
        const QSharedPointer<Message> unsent = m_shown.value(it.key());
        if (unsent && (!last || placeOf(*last) < placeOf(*unsent)))
            last = unsent;
    }
    return last;
}

QSharedPointer<Message> MessageStream::topMessage() const
{
    return const_cast<MessageStream*>(this)->firstShown();
}

quint64 MessageStream::oldestServerId() const { return m_serverIds.isEmpty() ? 0 : m_serverIds.firstKey(); }

quint64 MessageStream::newestServerId() const { return m_serverIds.isEmpty() ? 0 : m_serverIds.lastKey(); }

void MessageStream::add(const QSharedPointer<Message>& message)
{
    if (!message || m_shown.contains(message->getId()))
        return;
    if (m_waiting) {
        hold(message);
        return;
    }
    if (passedByTop(*message))
        return;
    push(message, false);
    trimTop();
    const Message::Status status = message->getStatus();
    m_burstScrollDown = m_burstScrollDown || status == Message::Sending || status == Message::Uploading;
    m_burstOpen = true;
    // A burst the size of the page goes in at once: one script never builds more than a page.
    if (++m_burstSize >= m_limit)
        showBurst();
    else if (!m_burstEnd.isActive())
        m_burstEnd.start();
}

bool MessageStream::passedByTop(const Message& message)
{
    const quint64 serverId = message.getServerId(true);
    const quint64 top = topServerId();
    if (serverId == 0 || top == 0 || serverId >= top)
        return false;
    qDebug() << "live message" << serverId << "stays off the page: its top" << top << "is newer";
    // There is history above the top again.
    emit headCut();
    return true;
}

quint64 MessageStream::topServerId()
{
    while (!m_serverIds.isEmpty() && !m_serverIds.first().toStrongRef())
        m_serverIds.erase(m_serverIds.begin());
    return oldestServerId();
}

quint64 MessageStream::bottomServerId()
{
    while (!m_serverIds.isEmpty() && !m_serverIds.last().toStrongRef())
        m_serverIds.erase(std::prev(m_serverIds.end()));
    return newestServerId();
}

void MessageStream::hold(const QSharedPointer<Message>& message)
{
    qDebug() << "pending first" << message->getServerId(false);
    const quint64 id = message->getId();
    if (m_heldIds.contains(id))
        return;
    m_held << message;
    m_heldIds.insert(id);
    if (const quint64 serverId = message->getServerId(true))
        m_heldServerIds.insert(serverId, id);
    // The page would cut the oldest off the top at once; those still without
    // a server id are below all others and stay.
    if (m_heldServerIds.size() > m_limit) {
        const quint64 oldest = m_heldServerIds.take(m_heldServerIds.firstKey());
        m_heldIds.remove(oldest);
        const auto it = std::find_if(m_held.begin(), m_held.end(), [oldest](const auto& m) { return m->getId() == oldest; });
        if (it != m_held.end())
            m_held.erase(it);
    }
    if (!message->isMine() && !isRead(*message))
        emit attention();
}

void MessageStream::showBurst()
{
    m_burstEnd.stop();
    m_burstSize = 0;
    if (!std::exchange(m_burstOpen, false))
        return;
    flushAppended(std::exchange(m_burstScrollDown, false));
}

void MessageStream::flushAppended(bool scrollDown)
{
    m_batch << MessageScripts::appendMessages(scrollDown);
    if (std::exchange(m_topCut, false)) {
        // The new top keeps its lines.
        if (const QSharedPointer<Message> top = firstShown())
            m_batch << MessageScripts::dropAbove(top->getId());
    }
    flush({});
}

bool MessageStream::appendHistory(const History& newestFirst, quint64 askedBelow)
{
    showBurst();
    if (!joinsBottom(askedBelow))
        return false;
    if (newestFirst.isEmpty())
        return true;
    const quint64 bottom = bottomServerId();
    // Only the newest of a long batch would stay on the page.
    const History kept = newestFirst.mid(0, m_limit);
    int older = 0;
    for (auto it = kept.crbegin(); it != kept.crend(); ++it) {
        if (!*it || m_shown.contains((*it)->getId()) || isCleared(**it))
            continue;
        const quint64 serverId = (*it)->getServerId(true);
        if (serverId != 0 && serverId <= bottom)
            ++older;
        else
            push(*it, true);
    }
    if (older != 0)
        qDebug() << "history batch:" << older << "messages not shown are older than the bottom" << bottom
                 << "and stay off it";
    trimTop();
    flushAppended(false);
    return true;
}

bool MessageStream::prependHistory(const History& newestFirst, quint64 askedAbove)
{
    showBurst();
    if (!joinsTop(askedAbove))
        return false;
    if (newestFirst.isEmpty() || !newestFirst.first())
        return true;
    // The message at the top of the page loses its lines to the batch above it
    // and gets them back below the batch.
    const QSharedPointer<Message> oldTop = firstShown();
    const quint64 topId = oldestServerId();
    History above;
    for (const QSharedPointer<Message>& message : newestFirst) {
        // What is on the page already, or belongs below its top, stays where it is.
        if (message && !m_shown.contains(message->getId()) && !isCleared(*message)
            && (topId == 0 || message->getServerId(false) < topId))
            above << message;
    }
    if (above.isEmpty())
        return true;
    const MessageLines::Last saved = m_lines.last();
    m_lines.reset();
    for (auto it = above.crbegin(); it != above.crend(); ++it)
        push(*it, true, true);
    qDebug() << "prepend history" << above.last()->getDate() << above.first()->getDate() << saved.date;
    // Below an old top the page's bottom is what it was; on an empty page
    // the batch's newest message is the bottom now.
    if (oldTop) {
        pushOldTopLines(oldTop, above.first());
        m_lines.setLast(saved);
    }
    flush(MessageScripts::prependMessages());
    trimBottom();
    return true;
}

bool MessageStream::joinsTop(quint64 askedAbove)
{
    // The top moved down past where the batch was asked for: the batch ends
    // above the messages that left, and on top it would hide them as a hole.
    // The page asked for above the top as it is now joins it.
    const quint64 top = topServerId();
    if (askedAbove == 0 || top == 0 || top <= askedAbove)
        return true;
    qDebug() << "history page above" << askedAbove << "left out: the top moved down to" << top;
    return false;
}

bool MessageStream::joinsBottom(quint64 askedBelow)
{
    const quint64 bottom = bottomServerId();
    if (askedBelow == 0 || bottom == 0 || bottom >= askedBelow)
        return true;
    qDebug() << "history page below" << askedBelow << "left out: the bottom moved back to" << bottom;
    return false;
}

bool MessageStream::isCleared(const Message& message) const
{
    return m_clearedUpTo != 0 && message.getServerId(false) <= m_clearedUpTo;
}

void MessageStream::pushOldTopLines(const QSharedPointer<Message>& oldTop, const QSharedPointer<Message>& batchNewest)
{
    const QDateTime date = oldTop->getDate();
    const bool dayChanged = date.date() != batchNewest->getDate().date();
    if (dayChanged)
        m_batch << MessageScripts::dateLine(date.date());
    const quint32 sender = oldTop->getFromId();
    if (isGroup() && !oldTop->isMine() && !oldTop->isSystem() &&
        (dayChanged || batchNewest->isSystem() || batchNewest->getFromId() != sender))
        m_batch << MessageScripts::userName(m_chat->getUserName(sender), sender);
}

bool MessageStream::historyArrived()
{
    showBurst();
    if (!m_waiting)
        return false;
    for (auto it = m_serverIds.cend(); it != m_serverIds.cbegin();) {
        --it;
        const QSharedPointer<Message> message = it.value().toStrongRef();
        if (!message)
            continue;
        if (message->isMine() || isRead(*message))
            break;
        emit unreadShown(message->getServerId(false), false);
    }
    if (!m_held.isEmpty()) {
        const History held = std::exchange(m_held, {});
        m_heldIds.clear();
        m_heldServerIds.clear();
        // Those still without a server id are the newest of all: they go below
        // the others, where cutting the top to the limit leaves them.
        History unsent;
        for (const QSharedPointer<Message>& message : held) {
            if (message->getServerId(true) == 0)
                unsent << message;
            else if (!m_shown.contains(message->getId()) && !passedByTop(*message))
                push(message, true);
        }
        for (const QSharedPointer<Message>& message : unsent) {
            if (!m_shown.contains(message->getId()))
                push(message, true);
        }
        trimTop();
        flushAppended(false);
    }
    m_waiting = false;
    return true;
}

void MessageStream::push(const QSharedPointer<Message>& message, bool history, bool onTop)
{
    const quint64 serverId = message->getServerId(true);
    if (serverId != 0) {
        m_serverIds.insert(serverId, message);
    } else {
        const QSharedPointer<Message> bottom = onTop ? nullptr : lastShown();
        m_unsentBelow.insert(message->getId(),
                             onTop ? message->getServerId(false) : bottom ? std::get<0>(placeOf(*bottom)) : 0);
    }
    m_shown.insert(message->getId(), message);
    pushLines(message);
    connectMessage(message);
    if (message->isFile()) {
        pushFile(message, history);
    } else {
        const bool editing = serverId != 0 && m_editingServerId && m_editingServerId() == serverId;
        m_batch << MessageScripts::appendText(*message, Message::getDisplayText(message, m_chat.data()), editing);
    }
    if (!message->isMine() && !isRead(*message))
        emit unreadShown(message->getServerId(false), !history);
}

void MessageStream::pushLines(const QSharedPointer<Message>& message)
{
    const quint32 sender = message->getFromId();
    const MessageLines::Before before =
        m_lines.next(message->getDate(), sender, message->isMine(), message->isSystem(), isGroup());
    if (before.dateLine)
        m_batch << MessageScripts::dateLine(message->getDate().date());
    if (before.nameLine)
        m_batch << MessageScripts::userName(m_chat ? m_chat->getUserName(sender) : Chat::unknownUserName(sender),
                                         sender);
}

void MessageStream::pushFile(const QSharedPointer<Message>& message, bool history)
{
    const QString path = message->getFilePath();
    if (path.isEmpty() || !QFile::exists(path))
        message->setProgress(0, 0, {}, false);
    if (history && m_chat && m_fileOptions.autoload && !message->isFileTransferFinished() &&
        message->getStatus() != Message::Uploading && message->getDate().daysTo(QDateTime::currentDateTime()) <= 10 &&
        message->getLastError().isEmpty()) {
        // The chat keeps its transfers on its own thread.
        QMetaObject::invokeMethod(
            m_chat.data(), [chat = m_chat, message] { chat->downloadFile(message); }, Qt::QueuedConnection);
    }
    const QString image = message->hasImageCache(0) ? QString::fromUtf8(message->getImageCache(0)) : QString();
    m_batch << MessageScripts::appendFile(*message, image, FileLinkTokens::issue(message));
}

void MessageStream::flush(const QString& insertion)
{
    if (!insertion.isEmpty())
        m_batch << insertion;
    if (m_batch.isEmpty())
        return;
    const QString statements = m_batch.join(QLatin1Char('\n'));
    m_batch.clear();
    emit script(statements);
}

QSharedPointer<Message> MessageStream::rekey(quint64 oldId)
{
    const QSharedPointer<Message> message = m_shown.take(oldId);
    if (message) {
        m_shown.insert(message->getId(), message);
        if (m_unsentBelow.contains(oldId))
            m_unsentBelow.insert(message->getId(), m_unsentBelow.take(oldId));
    }
    return message;
}

void MessageStream::connectMessage(const QSharedPointer<Message>& message)
{
    emit shownAdded(message);
    connect(
        message.data(), &Message::deleteMe, this,
        [this, weak = message.toWeakRef()] {
            if (const QSharedPointer<Message> gone = weak.toStrongRef())
                remove(*gone);
        },
        Qt::QueuedConnection);
}

void MessageStream::showStatus(Message& message, Message::Status status)
{
    message.setStatus(status);
    if (message.isMine() && !message.isSystem())
        m_batch << MessageScripts::setStatus(message.getId(), message.getStatus());
}

void MessageStream::serverIdReceived(quint64 localId, quint64 serverId, bool selfChat)
{
    showBurst();
    const QSharedPointer<Message> message = m_shown.value(localId);
    if (!message || serverId == 0)
        return;
    message->setServerId(serverId);
    m_unsentBelow.remove(localId);
    m_serverIds.insert(serverId, message);
    showStatus(*message, selfChat ? Message::Read : Message::Sent);
    flush({});
}

void MessageStream::updateStatuses(const QMap<quint64, Message::Status>& statuses)
{
    showBurst();
    for (auto it = statuses.cbegin(); it != statuses.cend(); ++it) {
        if (!m_serverIds.contains(it.key()))
            continue;
        const QSharedPointer<Message> message = byServerId(it.key());
        if (!message)
            m_serverIds.remove(it.key());
        else if (message->getStatus() != it.value() && !isRead(*message))
            showStatus(*message, it.value());
    }
    flush({});
}

void MessageStream::updateLifetimes(const QMap<quint64, quint32>& lifetimes)
{
    for (auto it = lifetimes.cbegin(); it != lifetimes.cend(); ++it) {
        if (!m_serverIds.contains(it.key()))
            continue;
        if (const QSharedPointer<Message> message = byServerId(it.key()))
            message->setDeathTime(it.value());
        else
            m_serverIds.remove(it.key());
    }
}

void MessageStream::statusError(quint64 localId)
{
    showBurst();
    if (const QSharedPointer<Message> message = m_shown.value(localId))
        showStatus(*message, Message::Error);
    flush({});
}

void MessageStream::editArrived(const QByteArray& newText, quint64 serverId, bool verified)
{
    showBurst();
    const QSharedPointer<Message> message = byServerId(serverId);
    if (!message)
        return;
    message->setLinkChecked(false);
    message->setText(newText);
    message->setEdited(true);
    message->setVerified(verified);
    flush(MessageScripts::setEdited(message->getId(), message->isFile() ? QString() : QString::fromUtf8(newText),
                                 MessageScripts::needsWarning(*message)));
}

void MessageStream::showEdited(const QSharedPointer<Message>& message)
{
    showBurst();
    if (!message || !m_shown.contains(message->getId()))
        return;
    flush(MessageScripts::setEdited(message->getId(), Message::getDisplayText(message, m_chat.data())));
}

void MessageStream::remove(const Message& message)
{
    showBurst();
    const quint64 localId = message.getId();
    const QSharedPointer<Message> keep = m_shown.take(localId);
    if (!keep)
        return;
    emit leaving(localId);
    forgetServerId(keep->getServerId(true));
    m_unsentBelow.remove(localId);
    recomputeBottom();
    flush(MessageScripts::remove(localId));
}

void MessageStream::forgetServerId(quint64 serverId)
{
    if (serverId != 0)
        m_serverIds.remove(serverId);
}

void MessageStream::recomputeBottom()
{
    const QSharedPointer<Message> newest = lastShown();
    if (!newest) {
        m_lines.reset();
        return;
    }
    m_lines.setLast({newest->getDate(), newest->isSystem() ? -1 : qint64(newest->getFromId())});
}

void MessageStream::trimTop()
{
    int excess = m_shown.size() - m_limit;
    if (excess <= 0)
        return;
    // In the page's order: a message still without a server id leaves with
    // the blocks around it.
    QList<QSharedPointer<Message>> gone;
    for (; excess > 0; --excess) {
        const QSharedPointer<Message> top = firstShown();
        if (!top)
            break;
        gone << top;
        const quint64 serverId = top->getServerId(true);
        if (m_unsentBelow.remove(top->getId()) == 0)
            m_serverIds.remove(serverId);
        m_shown.remove(top->getId());
    }
    drop(gone);
    m_topCut = true;
    emit headCut();
}

void MessageStream::trimBottom()
{
    if (m_shown.size() <= m_limit)
        return;
    // In the page's order, from the bottom.
    QList<QSharedPointer<Message>> gone;
    while (m_shown.size() > m_limit) {
        const QSharedPointer<Message> last = lastShown();
        if (!last)
            break;
        gone << last;
        if (m_unsentBelow.remove(last->getId()) == 0)
            m_serverIds.remove(last->getServerId(true));
        m_shown.remove(last->getId());
    }
    const QSharedPointer<Message> bottom = lastShown();
    drop(gone);
    recomputeBottom();
    if (bottom)
        flush(MessageScripts::dropBelow(bottom->getId()));
    emit tailCut();
}

void MessageStream::drop(const QList<QSharedPointer<Message>>& gone)
{
    if (gone.isEmpty())
        return;
    QList<quint64> serverIds;
    for (const QSharedPointer<Message>& message : gone) {
        const quint64 localId = message->getId();
        emit leaving(localId);
        m_shown.remove(localId);
        m_unsentBelow.remove(localId);
        const quint64 serverId = message->getServerId(true);
        forgetServerId(serverId);
        if (serverId != 0)
            serverIds << serverId;
        disconnect(message.data(), nullptr, this, nullptr);
    }
    emit trimmed(gone.size());
    emit trimmedServerIds(serverIds);
}

QList<quint64> MessageStream::removeByServerIds(const QList<quint64>& serverIds)
{
    QList<quint64> removed;
    for (const quint64 serverId : serverIds) {
        if (const QSharedPointer<Message> message = byServerId(serverId)) {
            remove(*message);
            removed << serverId;
        }
    }
    return removed;
}

void MessageStream::clearUpTo(quint64 serverId)
{
    showBurst();
    // A page of history on its way from before the clear brings none of them back.
    m_clearedUpTo = std::max(m_clearedUpTo, serverId);
    if (m_serverIds.isEmpty() || serverId >= m_serverIds.lastKey()) {
        emit clearRequested();
        return;
    }
    auto bound = m_serverIds.lowerBound(serverId);
    const quint64 boundaryId = bound.key();
    const QSharedPointer<Message> boundary = bound.value().toStrongRef();
    // Only a message at the cleared id goes itself; a newer one found by the
    // bound stays, with everything above it removed.
    const bool inclusive = bound.key() == serverId;
    if (inclusive)
        ++bound;
    for (auto it = m_serverIds.begin(); it != bound;) {
        if (const QSharedPointer<Message> gone = it.value().toStrongRef()) {
            emit leaving(gone->getId());
            m_shown.remove(gone->getId());
        }
        it = m_serverIds.erase(it);
    }
    // Messages still without a server id above the boundary's block go with the page's blocks.
    for (auto it = m_unsentBelow.begin(); it != m_unsentBelow.end();) {
        if (it.value() < boundaryId) {
            emit leaving(it.key());
            m_shown.remove(it.key());
            it = m_unsentBelow.erase(it);
        } else {
            ++it;
        }
    }
    if (!boundary) {
        emit clearRequested();
        return;
    }
    flush(MessageScripts::removeUpTo(boundary->getId(), inclusive));
}

void MessageStream::reset()
{
    // The page the burst was for is gone with its messages.
    m_burstEnd.stop();
    m_burstOpen = false;
    m_burstSize = 0;
    m_burstScrollDown = false;
    m_topCut = false;
    m_shown.clear();
    m_serverIds.clear();
    m_unsentBelow.clear();
    m_lines.reset();
    m_batch.clear();
}
