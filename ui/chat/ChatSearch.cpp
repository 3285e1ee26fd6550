/*
 * Looks for a text on the page first and hands it to the chat's history when the page has no
 * match. doLocalSearch starts both steps; the reply comes back through onSearchFinished, which
 * rebuilds the page around the hit and calls doLocalSearch again to highlight it. While a reply is
 * awaited, m_pending is set and m_replyTimer runs, so a lost reply ends as not found.
 */
#include "ui/chat/ChatSearch.h"

#include "ui/chat/ScriptCall.h"
#include "ui/chat/SearchWidget.h"

#include <QDebug>

ChatSearch::ChatSearch(SearchWidget* bar, Page page, QObject* parent)
    : QObject(parent)
    , m_bar(bar)
    , m_page(std::move(page))
{
    m_replyTimer.setSingleShot(true);
    m_replyTimer.setInterval(30000);
    connect(&m_replyTimer, &QTimer::timeout, this, [this] {
        qDebug() << "search reply lost";
        if (m_history.stopSearch)
            m_history.stopSearch();
        onSearchFinished(0, {});
    });
    connect(bar, &SearchWidget::search, this, [this](QString text, bool up, qlonglong id) { doLocalSearch(text, up, id); });
    connect(bar, &SearchWidget::dateSearch, this, &ChatSearch::doDateSearch);
    connect(bar, &SearchWidget::closed, this, &ChatSearch::searchClosed);
}

void ChatSearch::startPending()
{
    m_pending = true;
    m_replyTimer.start();
}

void ChatSearch::endPending()
{
    m_pending = false;
    m_replyTimer.stop();
}

void ChatSearch::doLocalSearch(QString text, bool up, qlonglong selectIdIfNotFound)
{
    // An empty text skips these guards: onSearchFinished and searchClosed use it to reset the
    // page, even while a search runs.
    if (!text.isEmpty()) {
        if (m_pending)
            return;
        if (m_reloadBeforeSearch) {
            m_reloadBeforeSearch = false;
            m_page.reload();
            return;
        }
        if (chatSearching()) {
            if (text == m_lastSearchText)
                return;
            m_history.stopSearch();
            m_page.find(QString(), up);
        }
    }
    const quint64 anchor = m_page.smallestServerId();
    m_bar->setNotFound(false);
    m_page.loading(false);
    m_upward = up;
    m_lastSearchText = text;
    // onSearchFinished passes this very member as text; the by-value parameter keeps the words
    // alive after the clearing.
    m_serverSearchText.clear();
    if (m_page.find(text, up)) {
        qDebug() << "search success";
        return;
    }
    qDebug() << "search failed";
    if (text.isEmpty())
        return;
    // Set when a history hit was just put on the page: the message is selected by its id instead
    // of starting another history search for the same text.
    if (selectIdIfNotFound != 0) {
        m_page.run(ScriptCall(QStringLiteral("selectMessage")).number(selectIdIfNotFound).statement());
        return;
    }
    if (!m_history.startSearch)
        return;
    m_serverSearchText = text;
    m_page.loading(true);
    startPending();
    m_history.startSearch(text, anchor);
}

void ChatSearch::onSearchFinished(qlonglong msgId, QList<QSharedPointer<Message>> history)
{
    m_page.loading(false);
    endPending();
    if (msgId != 0 && !history.isEmpty()) {
        m_page.clear();
        // ChatWindow::clear switches search mode off, so the mode goes on only after the page was
        // emptied.
        setSearchMode(true);
        m_page.setHistory({history.last()}, false);
        doLocalSearch(m_serverSearchText, m_upward, qlonglong(history.last()->getId()));
        if (history.size() > 1)
            m_page.setHistory(history.mid(1), false);
        m_page.pageAbove(m_page.smallestServerId());
        return;
    }
    if (m_history.lastMessageId && m_history.lastMessageId() > m_page.largestServerId())
        m_reloadBeforeSearch = true;
    // The empty search takes the not-found mark away, so the mark is set after it.
    doLocalSearch(QString(), true);
    m_bar->setNotFound(true);
}

void ChatSearch::doDateSearch(const QDate& date)
{
    if (m_pending || !m_history.startSearchToDate)
        return;
    startPending();
    m_history.startSearchToDate(date);
}

void ChatSearch::onDateSearchFinished(QList<QSharedPointer<Message>> history)
{
    endPending();
    if (history.isEmpty())
        return;
    m_page.clear();
    setSearchMode(true);
    m_page.setHistory(history, false);
}

void ChatSearch::barOpened()
{
    if (m_history.readAhead)
        m_history.readAhead();
}

void ChatSearch::setSearchMode(bool value)
{
    m_searchMode = value;
    m_page.run(ScriptCall(QStringLiteral("setSearchMode")).flag(value).statement());
    emit searchModeChanged(value);
}

void ChatSearch::connectionLost()
{
    if (chatSearching())
        m_history.stopSearch();
    if (m_searchMode)
        onSearchFinished(0, {});
}

void ChatSearch::searchClosed()
{
    if (chatSearching()) {
        doLocalSearch(QString(), false);
        m_history.stopSearch();
        endPending();
    }
    setSearchMode(false);
    // A page left around an old hit is behind the chat: with 40 as its largest id and 55 as the
    // chat's last, it reloads.
    if (m_page.largestServerId() < (m_history.lastMessageId ? m_history.lastMessageId() : 0))
        m_page.reload();
}
