#include "transport/MovingMessage.h"

#include <algorithm>

void MovingMessage::piece(qint64 done, qint64 rest)
{
    if (!m_sinceFirst.isValid())
        m_sinceFirst.start();
    m_sincePiece.start();
    m_done = std::max<qint64>(done, 0);
    m_rest = std::max<qint64>(rest, 0);
}

void MovingMessage::reset()
{
    m_sinceFirst.invalidate();
    m_sincePiece.invalidate();
    m_done = 0;
    m_rest = 0;
}

bool MovingMessage::isMoving(qint64 gapMs) const
{
    return m_sincePiece.isValid() && m_sincePiece.elapsed() < gapMs;
}

bool MovingMessage::holds(qint64 gapMs, qint64 limitMs) const
{
    if (!isMoving(gapMs))
        return false;
    const double elapsed = double(m_sinceFirst.elapsed());
    if (elapsed >= double(limitMs))
        return false;
    // The rest takes as long again as the bytes so far took, in proportion
    // (in doubles: an announced length may be anything up to 2^63).
    const double rest = double(m_rest) * elapsed / double(std::max<qint64>(m_done, 1));
    return elapsed + rest <= double(limitMs);
}
