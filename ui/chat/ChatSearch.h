#pragma once

#include "model/Message.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QTimer>

#include <functional>

class SearchWidget;

// The search of a conversation window: a text is looked for on the page
// first; when the page holds no further match, the chat's history is searched
// for an older message with it, the page is reloaded around the hit and the
// hit is selected (search mode). A date search shows the messages of a day.
// A history search that gets no answer within the reply time ends as "not
// found", so searching never stays blocked.
class ChatSearch : public QObject
{
    Q_OBJECT
public:
    using History = QList<QSharedPointer<Message>>;

    // What the search does to the window's page.
    struct Page
    {
        std::function<bool(const QString& text, bool up)> find; // highlights and scrolls; true when found
        std::function<void(const QString& statement)> run;
        std::function<void(bool on)> loading;
        std::function<void()> clear;
        std::function<void()> reload; // waits for history, clears and loads the newest messages
        std::function<void(const History& messages, bool above)> setHistory;
        std::function<quint64()> smallestServerId; // 0 when none is shown
        std::function<quint64()> largestServerId;
        std::function<void(quint64 anchor)> pageAbove; // stops paging and asks 150 messages above
    };
    // What it asks of the chat.
    struct Source
    {
        std::function<bool()> isSearching;
        std::function<void()> stopSearch;
        std::function<quint64()> lastMessageId;
        std::function<void(const QString& text, quint64 anchor)> startSearch;
        std::function<void(const QDate& date)> startSearchToDate;
        std::function<void()> readAhead; // readies the local history for the searches to come
    };

    ChatSearch(SearchWidget* bar, Page page, QObject* parent = nullptr);

    void setHistorySource(Source history) { m_history = std::move(history); }
    void setReplyTimeout(int ms) { m_replyTimer.setInterval(ms); }
    bool isSearchMode() const { return m_searchMode; }
    bool isPending() const { return m_pending; }

public slots:
    void doLocalSearch(QString text, bool up, qlonglong selectIdIfNotFound = 0);
    void doDateSearch(const QDate& date);
    void onSearchFinished(qlonglong msgId, QList<QSharedPointer<Message>> history);
    void onDateSearchFinished(QList<QSharedPointer<Message>> history);
    void setSearchMode(bool value);
    // The search bar was opened: the text comes next.
    void barOpened();
    void searchClosed();
    // The connection was lost: a running history search is stopped and a
    // search view ends as if nothing had been found.
    void connectionLost();

signals:
    void searchModeChanged(bool on);

private:
    void startPending();
    void endPending();
    bool chatSearching() const { return m_history.isSearching && m_history.isSearching(); }

    SearchWidget* m_bar;
    Page m_page;
    Source m_history;
    QTimer m_replyTimer;
    bool m_searchMode = false;
    bool m_pending = false;
    bool m_upward = false;
    bool m_reloadBeforeSearch = false;
    QString m_lastSearchText;
    QString m_serverSearchText;
};
