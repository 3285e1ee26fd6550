#include "transport/ArrivingMessage.h"

#include <algorithm>

void ArrivingMessage::piece(qint64 received, qint64 announced)
{
    if (!m_sinceFirst.isValid())
        m_sinceFirst.start();
    m_sincePiece.start();
    m_received = std::max<qint64>(received, 0);
    m_announced = std::max<qint64>(announced, 0);
}

void ArrivingMessage::reset()
{
    m_sinceFirst.invalidate();
    m_sincePiece.invalidate();
    m_received = 0;
    m_announced = 0;
}

bool ArrivingMessage::isArriving(qint64 gapMs) const
{
    return m_sincePiece.isValid() && m_sincePiece.elapsed() < gapMs;
}

bool ArrivingMessage::holds(qint64 gapMs, qint64 limitMs) const
{
    if (!isArriving(gapMs))
        return false;
    const double elapsed = double(m_sinceFirst.elapsed());
    if (elapsed >= double(limitMs))
        return false;
    // The rest takes as long again as the bytes so far took, in proportion
    // (in doubles: an announced length may be anything up to 2^63).
    const double rest = double(m_announced) * elapsed / double(std::max<qint64>(m_received, 1));
    return elapsed + rest <= double(limitMs);
}
