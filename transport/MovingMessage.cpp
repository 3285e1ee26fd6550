#include "transport/MovingMessage.h"

#include <algorithm>

void MovingMessage::piece(qint64 done, qint64 rest, qint64 nowMs)
{
    if (m_firstMs < 0)
        m_firstMs = nowMs;
    m_pieceMs = nowMs;
    m_done = std::max<qint64>(done, 0);
    m_rest = std::max<qint64>(rest, 0);
}

void MovingMessage::reset()
{
    m_firstMs = -1;
    m_pieceMs = -1;
    m_done = 0;
    m_rest = 0;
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
