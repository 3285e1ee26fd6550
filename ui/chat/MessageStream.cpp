/*
 * Turns changes to a conversation into page statements, which gather in m_batch until flush()
 * hands them out as one script. A live message passes add(), push() and pushBlock(), then waits
 * for showBurst(); history batches take the same push() but are flushed at once. The message
 * order, the last date and sender, and the batch must agree with the page, so nearly every other
 * change calls showBurst() first: its statements may name blocks still in the burst. New messages
 * at the bottom are followed by trimTop(), an older page on top by trimBottom().
 */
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
    // A zero interval times out on the next pass of the event loop, after what is already queued.
    m_burstEnd.setInterval(0);
    connect(&m_burstEnd, &QTimer::timeout, this, &MessageStream::showBurst);
    connect(&m_order, &PageOrder::leaving, this, &MessageStream::leaving);
    // The shared pointer keeps the message alive through remove(), which takes it out of the order
    // while still working from a reference to it.
    connect(&m_order, &PageOrder::deleted, this, [this](quint64 localId) {
        if (const QSharedPointer<Message> gone = m_order.message(localId))
            remove(*gone);
    });
}

void MessageStream::add(const QSharedPointer<Message>& message)
{
    // Duplicates are dropped by local id, so adding a message twice is harmless.
    if (!message || m_order.contains(message->getId()))
        return;
    if (m_waiting) {
        hold(message);
        return;
    }
    if (passedByTop(*message))
        return;
    // The order knows the message from here on, while its statements stay in the batch until the
    // burst ends. trimTop() only notes that the top was cut; the page loses the old blocks in the
    // same script.
    push(message, false);
    trimTop();
    const Message::Status status = message->getStatus();
    // One message on its way is enough to scroll down for the whole burst, even if received ones
    // follow it.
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
    // With the top at 60, a message with server id 40 is left out and one with 61 goes on. Without
    // a server id, or on a page that has none, there is nothing to compare and the message is
    // accepted.
    const quint64 top = oldestServerId();
    if (serverId == 0 || top == 0 || serverId >= top)
        return false;
    qDebug() << "live message" << serverId << "stays off the page: its top" << top << "is newer";
    // There is history above the top again.
    emit headCut();
    return true;
}

void MessageStream::hold(const QSharedPointer<Message>& message)
{
    qDebug() << "pending first" << message->getServerId(false);
    // A repeated message returns here, so it does not ask for attention twice.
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
        // The map is sorted by server id, so its first key is the oldest whatever the order of
        // arrival. With a limit of 300, the 301st such message pushes out the lowest id, which may
        // be the one just added. All three containers must lose it together.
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
    // The burst's fields are cleared before the script goes out, so code reacting to the script
    // finds no open burst and cannot send it twice.
    m_burstEnd.stop();
    m_burstSize = 0;
    if (!std::exchange(m_burstOpen, false))
        return;
    flushAppended(std::exchange(m_burstScrollDown, false));
}

void MessageStream::flushAppended(bool scrollDown)
{
    // The insertion must come before the cut: the new top may itself be a block of this batch, and
    // dropAbove() needs it in the document. Several cuts in one burst end in a single statement
    // naming the final top.
    m_batch << MessageScripts::appendMessages(scrollDown);
    if (std::exchange(m_topCut, false)) {
        // The new top keeps its lines.
        if (const QSharedPointer<Message> top = m_order.first())
            m_batch << MessageScripts::dropAbove(top->getId());
    }
    flush({});
}

bool MessageStream::appendHistory(const History& newestFirst, quint64 askedBelow)
{
    // The open burst goes first, so its messages stand above the batch.
    showBurst();
    if (!joinsBottom(askedBelow))
        return false;
    if (newestFirst.isEmpty())
        return true;
    // Taken once before the loop, because each push may move the bottom. With the bottom at 50, a
    // batch of 52, 51 and 49 adds 51 and then 52, and counts 49 as older.
    const quint64 bottom = newestServerId();
    // Only the newest of a long batch would stay on the page.
    const History kept = newestFirst.mid(0, m_limit);
    int older = 0;
    // The batch is newest first and the page grows downwards, so it is walked from its end.
    for (auto it = kept.crbegin(); it != kept.crend(); ++it) {
        if (!*it || m_order.contains((*it)->getId()) || isCleared(**it))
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
    const QSharedPointer<Message> oldTop = m_order.first();
    // On a page without server ids this is 0 and the batch is not filtered by age.
    const quint64 topId = oldestServerId();
    History above;
    for (const QSharedPointer<Message>& message : newestFirst) {
        // What is on the page already, or belongs below its top, stays where it is.
        if (message && !m_order.contains(message->getId()) && !isCleared(*message)
            && (topId == 0 || message->getServerId(false) < topId))
            above << message;
    }
    if (above.isEmpty())
        return true;
    // The line state describes the bottom of the page. It is set aside and emptied so that the
    // batch's first message gets its own date and name lines, then put back; otherwise the next
    // live message would be compared with the end of this batch.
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
    // The batch is inserted before the bottom is cut, since trimBottom() sends its own script
    // right away.
    flush(MessageScripts::prependMessages());
    trimBottom();
    return true;
}

bool MessageStream::joinsTop(quint64 askedAbove)
{
    // The top moved down past where the batch was asked for: the batch ends
    // above the messages that left, and on top it would hide them as a hole.
    // The page asked for above the top as it is now joins it.
    const quint64 top = oldestServerId();
    // Asked above 100, the batch is refused if the top is now 150, since those between would be
    // missing. A top of 100 or lower still joins, and prependHistory() filters out any overlap.
    if (askedAbove == 0 || top == 0 || top <= askedAbove)
        return true;
    qDebug() << "history page above" << askedAbove << "left out: the top moved down to" << top;
    return false;
}

bool MessageStream::joinsBottom(quint64 askedBelow)
{
    const quint64 bottom = newestServerId();
    // The mirror of joinsTop(): asked below 200, a bottom that fell back to 180 refuses the batch,
    // while 200 or more accepts it.
    if (askedBelow == 0 || bottom == 0 || bottom >= askedBelow)
        return true;
    qDebug() << "history page below" << askedBelow << "left out: the bottom moved back to" << bottom;
    return false;
}

bool MessageStream::isCleared(const Message& message) const
{
    // The mark itself is included: cleared up to 70, message 70 stays out and 71 may come. A mark
    // of 0 means nothing was cleared.
    return m_clearedUpTo != 0 && message.getServerId(false) <= m_clearedUpTo;
}

void MessageStream::pushOldTopLines(const QSharedPointer<Message>& oldTop, const QSharedPointer<Message>& batchNewest)
{
    const QDateTime date = oldTop->getDate();
    // Only the day counts. If the old top is from 8 March and the batch ends on 7 March, the date
    // line returns, and in a group the name line with it, even for the same sender.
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
    const QList<quint64> onPage = m_order.serverIds();
    // Goes back from the last id and stops at the first own or read message; unread ones above
    // that are not reported here. push() already reported the messages it put on the page, so an
    // id can be announced more than once.
    for (auto it = onPage.crbegin(); it != onPage.crend(); ++it) {
        const QSharedPointer<Message> message = m_order.byServerId(*it);
        if (message->isMine() || isRead(*message))
            break;
        emit unreadShown(message->getServerId(false), false);
    }
    if (!m_held.isEmpty()) {
        // The list is taken out before its messages are pushed, and both indexes are emptied with
        // it, since hold() relies on the three agreeing.
        const History held = std::exchange(m_held, {});
        m_heldIds.clear();
        m_heldServerIds.clear();
        // Those still without a server id are the newest of all: they go below
        // the others, where cutting the top to the limit leaves them.
        History unsent;
        for (const QSharedPointer<Message>& message : held) {
            // The history reply may already have brought a held message, or a top newer than it,
            // so both are checked again before the push.
            if (message->getServerId(true) == 0)
                unsent << message;
            else if (!m_order.contains(message->getId()) && !passedByTop(*message))
                push(message, true);
        }
        for (const QSharedPointer<Message>& message : unsent) {
            if (!m_order.contains(message->getId()))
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
    // The message enters the order before its block is built, so listeners of shownAdded and
    // unreadShown find it there.
    m_order.put(message, onTop);
    pushBlock(message, history);
    if (!message->isMine() && !isRead(*message))
        emit unreadShown(message->getServerId(false), !history);
}

void MessageStream::pushBlock(const QSharedPointer<Message>& message, bool history)
{
    const quint64 serverId = message->getServerId(true);
    // Statements run in the order they are collected, so the date and name lines must be pushed
    // before the block they head.
    pushLines(message);
    emit shownAdded(message);
    if (message->isFile()) {
        pushFile(message, history);
    } else {
        // The lookup may be unset, and it answers 0 when nothing is edited, so a message without a
        // server id must not match it.
        const bool editing = serverId != 0 && m_editingServerId && m_editingServerId() == serverId;
        m_batch << MessageScripts::appendText(*message, Message::getDisplayText(message, m_chat.data()), editing);
    }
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
    // Without a file on disk the progress is set back before appendFile() reads it.
    const QString path = message->getFilePath();
    if (path.isEmpty() || !QFile::exists(path))
        message->setProgress(0, 0, {}, false);
    // Live files are not fetched here. Days are counted by calendar date: a file of 1 May
    // qualifies through 11 May and no longer on 12 May. One with an error waits for a click
    // instead of failing again at each showing.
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
    // The insertion goes last because it moves the blocks queued before it. The batch is emptied
    // before the signal, so a listener that causes another flush does not send the same statements
    // again.
    if (!insertion.isEmpty())
        m_batch << insertion;
    if (m_batch.isEmpty())
        return;
    const QString statements = m_batch.join(QLatin1Char('\n'));
    m_batch.clear();
    emit script(statements);
}

QSharedPointer<Message> MessageStream::rekey(quint64 oldId) { return m_order.rekey(oldId); }

void MessageStream::showStatus(Message& message, Message::Status status)
{
    // The status is stored for each message, but the page is told only about own ones. The caller
    // has to flush.
    message.setStatus(status);
    if (message.isMine() && !message.isSystem())
        m_batch << MessageScripts::setStatus(message.getId(), message.getStatus());
}

void MessageStream::serverIdReceived(quint64 localId, quint64 serverId, bool selfChat)
{
    showBurst();
    const QSharedPointer<Message> message = m_order.message(localId);
    if (!message || serverId == 0)
        return;
    // The message and the order's index both learn the id, or a later status or edit that arrives
    // by server id would not find it. In a chat with oneself the message counts as read at once.
    message->setServerId(serverId);
    m_order.serverIdKnown(localId, serverId);
    showStatus(*message, selfChat ? Message::Read : Message::Sent);
    flush({});
}

void MessageStream::updateStatuses(const QMap<quint64, Message::Status>& statuses)
{
    showBurst();
    for (auto it = statuses.cbegin(); it != statuses.cend(); ++it) {
        const QSharedPointer<Message> message = byServerId(it.key());
        // Read is final: a late Sent for a message already read changes nothing.
        if (message && message->getStatus() != it.value() && !isRead(*message))
            showStatus(*message, it.value());
    }
    flush({});
}

void MessageStream::updateLifetimes(const QMap<quint64, quint32>& lifetimes)
{
    for (auto it = lifetimes.cbegin(); it != lifetimes.cend(); ++it) {
        // Lifetimes produce no statement, so an open burst may stay open.
        if (const QSharedPointer<Message> message = byServerId(it.key()))
            message->setDeathTime(it.value());
    }
}

void MessageStream::statusError(quint64 localId)
{
    showBurst();
    if (const QSharedPointer<Message> message = m_order.message(localId))
        showStatus(*message, Message::Error);
    flush({});
}

void MessageStream::editArrived(const QByteArray& newText, quint64 serverId, bool verified)
{
    showBurst();
    const QSharedPointer<Message> message = byServerId(serverId);
    if (!message)
        return;
    // The new text has not been searched for links yet, so the mark of the old text is taken back.
    message->setLinkChecked(false);
    message->setText(newText);
    message->setEdited(true);
    message->setVerified(verified);
    // The warning is worked out after setVerified(), so it speaks of the new signature. A file
    // message passes an empty text.
    flush(MessageScripts::setEdited(message->getId(), message->isFile() ? QString() : QString::fromUtf8(newText),
                                 MessageScripts::needsWarning(*message)));
}

void MessageStream::showEdited(const QSharedPointer<Message>& message)
{
    showBurst();
    if (!message || !m_order.contains(message->getId()))
        return;
    flush(MessageScripts::setEdited(message->getId(), Message::getDisplayText(message, m_chat.data())));
}

void MessageStream::remove(const Message& message)
{
    showBurst();
    // The id is read and a pointer held before the message leaves the order, since the order may
    // own the last other reference.
    const quint64 localId = message.getId();
    const QSharedPointer<Message> gone = m_order.message(localId);
    if (!gone)
        return;
    m_order.take({gone});
    recomputeBottom();
    flush(MessageScripts::remove(localId));
}

void MessageStream::recomputeBottom()
{
    const QSharedPointer<Message> newest = m_order.last();
    if (!newest) {
        m_lines.reset();
        return;
    }
    // A system event is stored as sender -1, which no unsigned user id can equal.
    m_lines.setLast({newest->getDate(), newest->isSystem() ? -1 : qint64(newest->getFromId())});
}

void MessageStream::trimTop()
{
    const int excess = m_order.size() - m_limit;
    if (excess <= 0)
        return;
    // In the page's order: a message still without a server id leaves with
    // the blocks around it.
    const History gone = m_order.cutTop(excess);
    if (!gone.isEmpty())
        emit trimmed(gone.size());
    // Nothing is sent here, because the messages that caused the excess may still be in the batch.
    m_topCut = true;
    emit headCut();
}

void MessageStream::trimBottom()
{
    const int excess = m_order.size() - m_limit;
    if (excess <= 0)
        return;
    // In the page's order, from the bottom.
    const History gone = m_order.cutBottom(excess);
    if (!gone.isEmpty())
        emit trimmed(gone.size());
    // The line state must follow the new bottom, or the next message would be compared with one
    // that has left.
    recomputeBottom();
    if (const QSharedPointer<Message> bottom = m_order.last())
        flush(MessageScripts::dropBelow(bottom->getId()));
    emit tailCut();
}

QList<quint64> MessageStream::removeByServerIds(const QList<quint64>& serverIds)
{
    QList<quint64> removed;
    for (const quint64 serverId : serverIds) {
        if (const QSharedPointer<Message> message = byServerId(serverId)) {
            // Each message leaves through remove() with a script of its own; ids not on the page
            // are skipped and not returned.
            remove(*message);
            removed << serverId;
        }
    }
    return removed;
}

void MessageStream::storedAgain(quint64 serverId)
{
    // The mark moves to just below the id: cleared up to 100, storing 80 again sets it to 79, so
    // 80 and later may be shown.
    if (serverId != 0 && m_clearedUpTo >= serverId)
        m_clearedUpTo = serverId - 1;
}

void MessageStream::clearUpTo(quint64 serverId)
{
    showBurst();
    // A page of history on its way from before the clear brings none of them back.
    m_clearedUpTo = std::max(m_clearedUpTo, serverId);
    // With the newest at 90, clearing up to 90 asks for the whole page to go, while 70 removes
    // only the upper part. A page without server ids goes as a whole too. Nothing leaves the order
    // here; that takes a reset().
    if (newestServerId() == 0 || serverId >= newestServerId()) {
        emit clearRequested();
        return;
    }
    QSharedPointer<Message> boundary;
    bool inclusive = false;
    // The order gives the messages up to the id and the block where the page must cut; without
    // such a block the whole page is asked to go.
    m_order.take(m_order.upTo(serverId, &boundary, &inclusive));
    if (!boundary) {
        emit clearRequested();
        return;
    }
    flush(MessageScripts::removeUpTo(boundary->getId(), inclusive));
}

void MessageStream::discardScripts()
{
    // The page the burst was for is gone with its messages.
    m_burstEnd.stop();
    m_burstOpen = false;
    m_burstSize = 0;
    m_burstScrollDown = false;
    m_topCut = false;
    // With no last date or sender known, the first block pushed afterwards gets its lines again.
    m_lines.reset();
    m_batch.clear();
}

void MessageStream::reset()
{
    // Held messages, the waiting state and the cleared mark are not touched; a page for another
    // chat has to deal with those separately.
    discardScripts();
    m_order.takeAll();
}

void MessageStream::showAgain()
{
    // The burst of the page before is among the kept ones.
    discardScripts();
    const History kept = newestFirst();
    // pushBlock() is used rather than push(), because the messages are already in the order and
    // their unread reports must not be repeated.
    for (auto it = kept.crbegin(); it != kept.crend(); ++it)
        pushBlock(*it, true);
    // The limit may have been lowered since these messages were added, so the top is cut to it
    // here.
    trimTop();
    flushAppended(false);
}
