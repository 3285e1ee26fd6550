#pragma once

#include "model/HistoryRequest.h"

#include <QtGlobal>

#include <set>

// Walks one history request of a chat through the pages that go to the
// server: at most `cap` messages a page (the connection refuses a reply
// past its frame limit) and no more than the page's range has ids, never
// across an id the chat skips, and on until the request's amount or range
// is exhausted. A request that needs neither
// goes out as it came, in one page.
class PageCursor
{
public:
    explicit PageCursor(const HistoryRequest& request);

    // The next page to ask for; false when nothing is left. cap 0: no cap.
    bool next(const std::set<quint64>& skipped, qint64 cap, HistoryRequest& page);
    // The page last given by next() brought `count` items (messages and chat
    // events) with ids from minId to maxId.
    void advance(int count, quint64 minId, quint64 maxId);

    const HistoryRequest& request() const { return m_request; }
    // The ids the page last given by next() could hold, lowest first.
    quint64 pageLow() const { return m_above ? m_segmentEnd : m_near; }
    quint64 pageHigh() const { return m_above ? m_near : m_segmentEnd; }
    bool newestFirstPage() const { return m_above; }
    // The request goes out as it came, in one page with no range of its own.
    bool whole() const { return m_whole; }
    // The walk went to the request's bound: the server had no more there.
    bool ranOut() const { return m_done; }

private:
    HistoryRequest m_request;
    bool m_above;
    bool m_done = false;
    qint64 m_left;
    // The ids still to ask for run from m_near (next to the anchor) to m_far
    // (the bound), both included; the current page stops at m_segmentEnd.
    quint64 m_near = 0;
    quint64 m_far = 0;
    quint64 m_segmentEnd = 0;
    quint64 m_firstNear = 0;
    qint64 m_pageAmount = 0;
    // A request without an amount goes out once, as it came.
    bool m_whole = false;
};
