#pragma once

#include <QtGlobal>

// A large message moving over the connection, either way, followed piece by
// piece: whether it may still hold the connection's deadlines. A message
// arriving over a slow link keeps a reply (or a pong) waiting behind it, and
// one of ours going out keeps the server from reading a request (or a ping)
// behind it; its pieces show that the link is alive. But it holds only while,
// at the rate its pieces move, it could end within the hold limit of its
// first piece. One announced far larger than that rate can carry, or one
// that has been moving for the whole hold limit, holds nothing any more.
// Times are milliseconds of one monotonic clock, given by the caller.
class MovingMessage
{
public:
    // A piece moved at `nowMs`: `done` bytes of the message so far, and
    // `rest` bytes known still to come or go (0: none announced yet).
    void piece(qint64 done, qint64 rest, qint64 nowMs);
    // The message ended, or its connection did.
    void reset();
    // A piece moved since the first one: the message has not ended.
    bool isActive() const { return m_firstMs >= 0; }
    // Bytes of the message moved and known still to move, as last reported.
    qint64 size() const { return m_done + m_rest; }
    qint64 done() const { return m_done; }
    // Milliseconds since its first piece (0 when not active).
    qint64 age(qint64 nowMs) const { return isActive() ? nowMs - m_firstMs : 0; }
    // A piece moved within `gapMs` and the message has not ended.
    bool isMoving(qint64 gapMs, qint64 nowMs) const;
    // isMoving, and at the rate seen since its first piece the rest ends
    // within `limitMs` of that piece.
    bool holds(qint64 gapMs, qint64 limitMs, qint64 nowMs) const;

private:
    qint64 m_firstMs = -1;
    qint64 m_pieceMs = -1;
    qint64 m_done = 0;
    qint64 m_rest = 0;
};
