#pragma once

#include <QVector>
#include <QtGlobal>

// A large message moving over the connection, either way, followed piece by
// piece: whether it may still hold the connection's deadlines. A message
// arriving over a slow link keeps a reply (or a pong) waiting behind it, and
// one of ours going out keeps the server from reading a request (or a ping)
// behind it; its pieces show that the link is alive.
// Two rules read its pieces: its pace over a window of time (bytes that keep
// coming at a steady rate, however long the message, against a trickle that
// stays below a floor), and, for what goes out, whether at the rate its
// pieces move it could end within a limit of its first piece.
// Times are milliseconds of one monotonic clock, given by the caller.
class MovingMessage
{
public:
    // The pace is read over at least this window (0: no marks are kept).
    void setWindow(qint64 ms) { m_windowMs = ms; }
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

    // The bytes that moved from the last piece at least a window ago up to
    // now, and over how many milliseconds.
    struct Pace
    {
        qint64 bytes = 0;
        qint64 ms = 0;
    };
    Pace pace(qint64 nowMs) const;
    // Active for a whole window at least, and over the last window (from
    // its last piece at least a window ago) it moved at less than
    // `floorPerSecond` bytes a second.
    bool trickles(qint64 floorPerSecond, qint64 nowMs) const;

private:
    struct Mark
    {
        qint64 ms = 0;
        qint64 done = 0;
    };

    qint64 m_windowMs = 0;
    qint64 m_firstMs = -1;
    qint64 m_pieceMs = -1;
    qint64 m_done = 0;
    qint64 m_rest = 0;
    // A few of its pieces, oldest first: the first is the last one at least
    // a window before the newest (at most kMarks a window are kept).
    QVector<Mark> m_marks;
};
