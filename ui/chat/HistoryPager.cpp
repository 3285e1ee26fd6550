#include "ui/chat/HistoryPager.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QSet>

#include <algorithm>
#include <atomic>

namespace {
// Unique in the process: a reply asked for by a window since closed finds no
// request in the chat's next window.
quint64 nextTicket()
{
    static std::atomic<quint64> last{0};
    return ++last;
}
} // namespace

HistoryPager::HistoryPager(const PageOrder& page, QObject* parent)
    : QObject(parent)
    , m_page(page)
{
}

bool HistoryPager::isAtEnd() const { return !m_chat || m_page.newestServerId() >= m_chat->getLastMessageId(); }

void HistoryPager::onScroll(qlonglong newValue, qlonglong oldValue, qlonglong scrollMax)
{
    m_scrollMax = scrollMax;
    m_scrollValue = newValue;
    if (!m_requestEnabled)
        return;
    // The page reports one scroll event for every move since the last one:
    // the move down that keeps the view still over a prepended page and a
    // Home press after it come as one event from the top to the top, and
    // once at the top the page sends no event at all.
    const bool atTop = newValue == 0 && oldValue == 0;
    if (newValue < edgePixels && (newValue < oldValue || atTop)) {
        if (!m_startReached)
            requestAbove(m_page.oldestServerId());
        return;
    }
    if (newValue > scrollMax - edgePixels && newValue > oldValue)
        requestBelow();
}

void HistoryPager::requestBelow()
{
    if (!isAtEnd())
        send(qint64(m_page.newestServerId()), pageSize, false);
}

void HistoryPager::requestAbove(quint64 serverId)
{
    // Nothing is older than the first message; a page relative to 0 would be the newest one.
    if (serverId == 1) {
        m_startReached = true;
        return;
    }
    send(serverId == 0 ? 0 : qint64(serverId) - 1, pageSize, true);
}

bool HistoryPager::keepsOut(const Message& message)
{
    if (!showsPastResults())
        return false;
    qDebug() << "pending" << message.getServerId(false);
    if (!message.isMine() && message.getStatus() != Message::Read)
        emit attention();
    return true;
}

void HistoryPager::reconnect()
{
    if (!m_chat)
        return;
    QElapsedTimer clock;
    clock.start();
    m_startReached = false;
    QList<quint64> unconfirmed;
    for (const QSharedPointer<Message>& message : m_page.shown()) {
        const Message::Status status = message->getStatus();
        if (message->isMine() && (status == Message::Sent || status == Message::Delivered))
            unconfirmed.append(message->getServerId(false));
    }
    if (!unconfirmed.isEmpty())
        emit recheckStatuses(unconfirmed, m_chat->getId());
    if (!showsPastResults())
        send(m_page.isEmpty() ? 0 : qint64(m_page.shown().last()->getServerId(false)), 0, false);
    else if (m_tailCut && !m_searchMode)
        send(qint64(m_page.newestServerId()), pageSize, false);
    m_waiting = true;
    qDebug() << "reconnect chat data time:" << m_chat->getId() << clock.elapsed();
}

void HistoryPager::historyArrived(bool empty, bool above)
{
    m_requestEnabled = true;
    m_waiting = false;
    if (empty && above && m_page.newestServerId() != 0)
        m_startReached = true;
    if (m_tailCut && !above && (empty || isAtEnd())) {
        m_tailCut = false;
        emit atNewest();
    }
}

void HistoryPager::pageLeftOut(bool above)
{
    m_requestEnabled = true;
    m_waiting = false;
    if (above && m_scrollValue < edgePixels && !m_startReached)
        requestAbove(m_page.oldestServerId());
    else if (!above && m_scrollValue > m_scrollMax - edgePixels)
        requestBelow();
}

void HistoryPager::pageCleared()
{
    for (auto it = m_asked.begin(); it != m_asked.end();)
        it = it->catchUp ? std::next(it) : forget(it);
}

HistoryPager::Refill HistoryPager::historyStored(const QList<quint64>& serverIds)
{
    // Search results stay as they are; a page still waiting gets them with the reply it waits for.
    if (!m_chat || m_searchMode || m_waiting)
        return Refill::None;
    QSet<quint64> shown;
    for (const QSharedPointer<Message>& message : m_page.shown())
        shown.insert(message->getServerId(true));
    quint64 low = 0;
    quint64 high = 0;
    for (quint64 id : serverIds) {
        if (id == 0 || shown.contains(id))
            continue;   // an own message that got its id from the server's copy
        low = low == 0 ? id : std::min(low, id);
        high = std::max(high, id);
    }
    if (high == 0)
        return Refill::None;
    if (m_page.isEmpty()) {
        send(0, 0, false);
        return Refill::Newer;
    }
    const quint64 oldest = m_page.oldestServerId();
    const quint64 newest = m_page.newestServerId();
    // Older history is there to page to again.
    if (low < oldest)
        m_startReached = false;
    if (low < newest && high > oldest)
        return Refill::Whole;
    if (high > newest && !m_tailCut) {
        send(qint64(newest), 0, false);
        return Refill::Newer;
    }
    return Refill::None;
}

QMap<quint64, HistoryPager::Asked>::iterator HistoryPager::forget(QMap<quint64, Asked>::iterator asked)
{
    // Its reply will find no request: paging does not wait for it.
    if (!asked->catchUp)
        m_requestEnabled = true;
    return m_asked.erase(asked);
}

std::optional<HistoryPager::Asked> HistoryPager::answered(quint64 ticket)
{
    const auto it = m_asked.find(ticket);
    if (ticket == 0 || it == m_asked.end())
        return std::nullopt;
    const Asked asked = it.value();
    m_asked.erase(it);
    return asked;
}

void HistoryPager::send(qint64 relativeTo, qint64 amount, bool above)
{
    HistoryRequest page;
    page.type = HistoryRequestType::Paging;
    page.relativeTo = relativeTo;
    page.amount = amount;
    page.above = above;
    page.newerFirst = true;
    page.ticket = nextTicket();
    // A page above asks for the ids below relativeTo + 1, the top then.
    const quint64 anchor = quint64(std::max<qint64>(0, relativeTo));
    m_asked.insert(page.ticket, Asked{above, anchor == 0 ? 0 : above ? anchor + 1 : anchor, amount == 0});
    if (m_asked.size() > maxAsked)
        forget(m_asked.begin());
    // The catch-up is no page: paging goes on while it is out.
    if (amount != 0)
        m_requestEnabled = false;
    m_lastRequestTime = QDateTime::currentMSecsSinceEpoch();
    emit request(page);
}
