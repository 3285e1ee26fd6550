#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

// The message the server is in the middle of sending, followed piece by
// piece: whether it may still hold the connection's deadlines. A large
// message over a slow link keeps a reply (or a pong) waiting behind it, and
// its pieces show that the server is talking; but only while, at the rate
// its pieces come, it could end within the hold limit of its first piece.
// One announced far larger than that rate can carry, or one that has been
// arriving for the whole hold limit, holds nothing any more.
class ArrivingMessage
{
public:
    // A piece came: `received` bytes of the message so far, and `announced`
    // bytes of its current frame still to come (0: none announced yet).
    void piece(qint64 received, qint64 announced);
    // The message ended, or its connection did.
    void reset();
    // A piece came within `gapMs` and the message has not ended.
    bool isArriving(qint64 gapMs) const;
    // isArriving, and at the rate seen since its first piece the announced
    // rest ends within `limitMs` of that piece.
    bool holds(qint64 gapMs, qint64 limitMs) const;

private:
    QElapsedTimer m_sinceFirst;
    QElapsedTimer m_sincePiece;
    qint64 m_received = 0;
    qint64 m_announced = 0;
};
