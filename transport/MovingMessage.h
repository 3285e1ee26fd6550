#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

// A large message moving over the connection, either way, followed piece by
// piece: whether it may still hold the connection's deadlines. A message
// arriving over a slow link keeps a reply (or a pong) waiting behind it, and
// one of ours going out keeps the server from reading a request (or a ping)
// behind it; its pieces show that the link is alive. But it holds only while,
// at the rate its pieces move, it could end within the hold limit of its
// first piece. One announced far larger than that rate can carry, or one
// that has been moving for the whole hold limit, holds nothing any more.
class MovingMessage
{
public:
    // A piece moved: `done` bytes of the message so far, and `rest` bytes
    // known still to come or go (0: none announced yet).
    void piece(qint64 done, qint64 rest);
    // The message ended, or its connection did.
    void reset();
    // A piece moved since the first one: the message has not ended.
    bool isActive() const { return m_sinceFirst.isValid(); }
    // Bytes of the message moved and known still to move, as last reported.
    qint64 size() const { return m_done + m_rest; }
    // A piece moved within `gapMs` and the message has not ended.
    bool isMoving(qint64 gapMs) const;
    // isMoving, and at the rate seen since its first piece the rest ends
    // within `limitMs` of that piece.
    bool holds(qint64 gapMs, qint64 limitMs) const;

private:
    QElapsedTimer m_sinceFirst;
    QElapsedTimer m_sincePiece;
    qint64 m_done = 0;
    qint64 m_rest = 0;
};
