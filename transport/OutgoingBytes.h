#pragma once

#include <QtGlobal>

// The bytes of ours on their way out of one connection, as the write loop
// hands them to the socket and the system sends them on: how many have left
// since they began to go out, and how many still wait (in the write queue
// or in the system's send queue). The write loop reports them while they
// go, so that a large message leaving over a slow link reads as a live
// connection. Used on the connection's strand only.
class OutgoingBytes
{
public:
    // What to report of a measure.
    struct Report
    {
        bool due = false;   // false: nothing new to report
        qint64 sent = 0;    // left since they began to go out
        qint64 unsent = 0;  // still waiting; 0 once all have left
    };

    // Writing starts while nothing waits: `inSystem` bytes of earlier
    // writes are still in the system's send queue.
    void begin(qint64 inSystem);
    bool isActive() const { return m_active; }
    // `bytes` more were handed to the socket.
    void handed(qint64 bytes) { m_handed += bytes; }
    // Bytes `queued` not handed yet, and `inSystem` in the system's send
    // queue. A report is due first, then whenever more bytes have left, and
    // at the end (nothing waits any more) when any was made; the end stops
    // the watch until the next begin.
    Report measure(qint64 queued, qint64 inSystem);

private:
    bool m_active = false;
    bool m_reported = false;
    qint64 m_handed = 0;
    qint64 m_base = 0;   // bytes that had left when writing began
    qint64 m_lastSent = -1;
};
