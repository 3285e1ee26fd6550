#include "protocol/history/PageCursor.h"

#include <algorithm>
#include <limits>

namespace {

constexpr quint64 kNoBound = std::numeric_limits<quint64>::max();

} // namespace

PageCursor::PageCursor(const HistoryRequest& request)
    : m_request(request)
    , m_above(request.above)
    , m_left(request.amount)
    , m_whole(request.amount <= 0)
{
    const quint64 anchor = quint64(std::max<qint64>(0, request.relativeTo));
    const quint64 bound = quint64(std::max<qint64>(0, request.boundedBy));
    if (m_above) {
        // Ids start at 1: nothing lies below an exclusive anchor of 0 or 1.
        m_near = request.inclusive ? anchor : (anchor > 0 ? anchor - 1 : 0);
        m_far = std::max<quint64>(bound, 1);
        m_done = m_near < m_far;
    } else {
        m_near = request.inclusive ? anchor : anchor + 1;
        m_far = bound ? bound : kNoBound;
        m_done = m_near > m_far;
    }
    m_firstNear = m_near;
}

bool PageCursor::next(const std::set<quint64>& skipped, qint64 cap, HistoryRequest& page)
{
    if (m_whole) {
        if (m_done)
            return false;
        m_done = true;
        page = m_request;
        return true;
    }
    if (m_done || m_left <= 0)
        return false;
    if (m_above) {
        while (m_near >= m_far && skipped.count(m_near))
            --m_near;
        if (m_near < m_far) {
            m_done = true;
            return false;
        }
        // The page ends above the nearest skipped id under it.
        m_segmentEnd = m_far;
        auto below = skipped.lower_bound(m_near);
        if (below != skipped.begin() && *--below >= m_far)
            m_segmentEnd = *below + 1;
    } else {
        while (m_near <= m_far && skipped.count(m_near))
            ++m_near;
        if (m_near > m_far) {
            m_done = true;
            return false;
        }
        m_segmentEnd = m_far;
        const auto above = skipped.upper_bound(m_near);
        if (above != skipped.end() && *above <= m_far)
            m_segmentEnd = *above - 1;
    }
    m_pageAmount = cap > 0 ? std::min(m_left, cap) : m_left;
    // A page holds no more than the ids its range has: a refused page then
    // shrinks from the size of its gap, not from the request's amount.
    const quint64 span = m_above ? m_near - m_segmentEnd : (m_segmentEnd == kNoBound ? kNoBound : m_segmentEnd - m_near);
    if (span < quint64(m_pageAmount))
        m_pageAmount = qint64(span) + 1;
    page = m_request;
    page.amount = m_pageAmount;
    if (m_near != m_firstNear || m_segmentEnd != m_far) {
        page.relativeTo = qint64(m_near);
        page.inclusive = true;
        // 1 and "none" bound an older page alike, as "none" does a newer one.
        const bool unbounded = m_above ? m_segmentEnd <= 1 : m_segmentEnd == kNoBound;
        page.boundedBy = unbounded ? 0 : qint64(m_segmentEnd);
    }
    return true;
}

void PageCursor::advance(int count, quint64 minId, quint64 maxId)
{
    if (m_whole)
        return;
    m_left -= count;
    if (count > 0 && count >= m_pageAmount) {
        // A full page: the rest of its range may hold more.
        if (m_above && minId > m_segmentEnd) {
            m_near = minId - 1;
            return;
        }
        if (!m_above && maxId < m_segmentEnd) {
            m_near = maxId + 1;
            return;
        }
    }
    // The page's range holds nothing more: on past the skipped id it stopped at, if any.
    if (m_segmentEnd == m_far)
        m_done = true;
    else
        m_near = m_above ? m_segmentEnd - 1 : m_segmentEnd + 1;
}
