#pragma once

#include "transport/MovingMessage.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>

// Whether the server connection is alive, and what may wait behind the
// messages moving over it: the one rule book of the keep-alive and of the
// reply deadlines. It follows the message arriving and the bytes of ours
// going out (MovingMessage), the grace a ping gets with or right behind an upload,
// and the longer hold of a message whose upload was cut; it decides whether
// a late pong is waited for, whether the reply deadlines hold, and when a
// message that only trickles is given up. No timers and no I/O: the
// connection tells it what happened, on a clock it is given (tests give their own).
class ConnectionLiveness
{
public:
    // Milliseconds of a monotonic clock.
    using Clock = std::function<qint64()>;

    // A live server is heard at least every keep-alive round (a 30 s ping
    // and its 10 s pong): three rounds without the answer is a server that
    // lost the request, not a slow one.
    static constexpr int kReplyDeadlineMs = 120000;
    // A reply may wait behind a large message arriving over a slow link:
    // while its bytes keep coming (a piece within every pong time) at no
    // less than kFloorBytesPerSecond over the last reply deadline, it holds
    // the deadlines and the pong, however long it takes (the slowest links
    // carry 8 KB a second or less; a message of 1 GiB, the hard limit, ends
    // anyway). One that arrives slower than the floor for a whole reply
    // deadline only trickles: it ends the connection.
    static constexpr int kFloorBytesPerSecond = 1536;
    // Bytes of ours going out hold the deadlines for at most this many reply
    // deadlines from their first piece (an 8 MiB message at 24 KB/s takes three).
    static constexpr int kHoldDeadlines = 4;
    static constexpr int holdLimitFor(int replyDeadlineMs) { return kHoldDeadlines * replyDeadlineMs; }
    // Each time the upload of a message was cut (the connection given up
    // while it went), its next upload may take twice as long, at most this
    // many times over, so that a large message over a very slow link is not
    // cut the same way for ever.
    static constexpr int kMaxUploadCuts = 3;
    // Messages whose cuts are remembered at most (those withdrawn are never
    // settled).
    static constexpr int kMaxCutMessages = 32;

    // now: the clock; none: the steady clock.
    explicit ConnectionLiveness(Clock now = {});

    void setPongTime(int ms) { m_pongMs = ms; }
    // The reply deadline: the hold of an upload is kHoldDeadlines of it, and
    // the pace of a message arriving is read over one.
    void setReplyDeadline(int ms);
    // The hold of an upload itself (the pace is read over a kHoldDeadlines'th of it).
    void setHoldLimit(int ms) { setReplyDeadline(ms / kHoldDeadlines); m_holdLimitMs = ms; }
    int holdLimit() const { return m_holdLimitMs; }
    // The hold limit of the upload going out now (longer for a message cut before).
    int uploadHoldLimit() const;

    // --- what happened ---
    // A connection opened, failed or closed: nothing moves over it any more.
    void connectionChanged();
    // A piece of a message arrived (`received` bytes of it so far, `announced`
    // still to come); true: it holds the keep-alive (no ping, the pong waits).
    bool receiving(qint64 received, qint64 announced);
    // A message arrived whole (or was read to its end and dropped).
    void received() { m_arriving.reset(); }
    // A message of ours was queued as frame number `frame`; `key` names it
    // across its resends (0: none).
    void queued(quint64 frame, quint64 key);
    // Bytes of ours going out over a slow link: frames `first` to `last`,
    // `sent` bytes left since they began to go, `unsent` still wait. True:
    // the upload holds the keep-alive.
    bool sending(qint64 sent, qint64 unsent, quint64 first, quint64 last);
    // The last bytes of the frames up to `last` have left.
    void sent(quint64 last);
    // A ping went out.
    void pingSent();
    // The message named `key` was accepted or withdrawn: its longer hold ends.
    void settled(quint64 key) { m_cuts.remove(key); }
    // The connection is given up. An upload still going was cut: each
    // message in it gets a longer hold for its next upload, and the line to
    // log about it is returned (empty: none was going).
    QString givenUp();

    // --- what to do ---
    // Bytes are moving either way and what waits behind them may wait: a
    // reply is not overdue. Received messages wait to be handled
    // (`waitingBytes`), or a message still arriving moved within the pong
    // time and does not trickle, or one of ours still going out moved within
    // the pong time and holds yet (within its hold limit).
    bool holdsDeadlines(qint64 waitingBytes) const;
    // The same for the request sent as frame number `frame` (0: unknown):
    // bytes of ours going out hold it only when it went out with them or
    // waits behind them; one at the server before keeps its deadline.
    bool holdsDeadlineOf(quint64 frame, qint64 waitingBytes) const;
    // The pong time ran out: wait on, or give the connection up.
    enum class Pong { Wait, Drop };
    Pong pongLate(qint64 msSinceHeard, qint64 waitingBytes);
    // A message still arriving that only trickles: why the connection ends
    // (empty: none does).
    QString tricklingMessage() const;

private:
    qint64 now() const { return m_now(); }
    // The message arriving moved within the pong time and does not trickle.
    bool arrivingHolds() const;
    // The keys of the messages in the upload going out.
    QList<quint64> keysOfUpload() const;
    int cutsOfUpload() const;

    Clock m_now;
    int m_pongMs = 10000;
    int m_holdLimitMs = holdLimitFor(kReplyDeadlineMs);
    MovingMessage m_arriving;   // the unfinished message of the connection
    MovingMessage m_leaving;    // bytes of ours going out over it
    quint64 m_firstLeaving = 0; // the frames of the upload going out
    quint64 m_lastLeaving = 0;
    qint64 m_uploadEndMs = -1;  // when the last upload ended (-1: none since the last ping)
    bool m_pingAfterUpload = false;   // the ping out went while an upload held, or within a pong time after one
    QMap<quint64, quint64> m_keys;    // frame -> key, of keyed frames not known to have left
    QHash<quint64, int> m_cuts;       // key -> uploads of it cut
};
