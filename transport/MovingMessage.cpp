#include "transport/MovingMessage.h"

#include <algorithm>

namespace {
// Pieces marked a window, at most: the pace is read to within this share of it.
constexpr qint64 kMarks = 16;
} // namespace

void MovingMessage::piece(qint64 done, qint64 rest, qint64 nowMs)
{
    if (m_firstMs < 0)
        m_firstMs = nowMs;
    m_pieceMs = nowMs;
    m_done = std::max<qint64>(done, 0);
    m_rest = std::max<qint64>(rest, 0);
    if (m_windowMs <= 0)
        return;
    if (m_marks.isEmpty() || nowMs - m_marks.constLast().ms >= m_windowMs / kMarks)
        m_marks.append({nowMs, m_done});
    // The first mark stays the last one at least a window old.
    while (m_marks.size() > 1 && m_marks.at(1).ms <= nowMs - m_windowMs)
        m_marks.removeFirst();
}

void MovingMessage::reset()
{
    m_firstMs = -1;
    m_pieceMs = -1;
    m_done = 0;
    m_rest = 0;
    m_marks.clear();
}

bool MovingMessage::isMoving(qint64 gapMs, qint64 nowMs) const
{
    return m_pieceMs >= 0 && nowMs - m_pieceMs < gapMs;
}

bool MovingMessage::holds(qint64 gapMs, qint64 limitMs, qint64 nowMs) const
{
    if (!isMoving(gapMs, nowMs))
        return false;
    const double elapsed = double(nowMs - m_firstMs);
    if (elapsed >= double(limitMs))
        return false;
    // The rest takes as long again as the bytes so far took, in proportion
    // (in doubles: an announced length may be anything up to 2^63).
    const double rest = double(m_rest) * elapsed / double(std::max<qint64>(m_done, 1));
    return elapsed + rest <= double(limitMs);
}

MovingMessage::Pace MovingMessage::pace(qint64 nowMs) const
{
    // The newest mark at least a window old (the first one when none is).
    Mark base = m_marks.isEmpty() ? Mark{m_firstMs, 0} : m_marks.constFirst();
    for (const Mark& mark : m_marks) {
        if (mark.ms > nowMs - m_windowMs)
            break;
        base = mark;
    }
    return {m_done - base.done, nowMs - base.ms};
}

bool MovingMessage::trickles(qint64 floorPerSecond, qint64 nowMs) const
{
    if (!isActive() || m_windowMs <= 0 || nowMs - m_firstMs < m_windowMs)
        return false;
    const Pace seen = pace(nowMs);
    return double(seen.bytes) * 1000.0 < double(floorPerSecond) * double(seen.ms);
}
