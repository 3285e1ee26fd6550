#include "transport/ConnectionLiveness.h"

#include <algorithm>
#include <chrono>

namespace {

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

ConnectionLiveness::ConnectionLiveness(Clock now)
    : m_now(now ? std::move(now) : Clock(&steadyMs))
{
    m_arriving.setWindow(kReplyDeadlineMs);
}

void ConnectionLiveness::setReplyDeadline(int ms)
{
    m_holdLimitMs = holdLimitFor(ms);
    m_arriving.setWindow(ms);
}

bool ConnectionLiveness::arrivingHolds() const
{
    return m_arriving.isMoving(m_pongMs, now()) && !m_arriving.trickles(kFloorBytesPerSecond, now());
}

void ConnectionLiveness::connectionChanged()
{
    m_arriving.reset();
    m_leaving.reset();
    m_firstLeaving = m_lastLeaving = 0;
    m_uploadEndMs = -1;
    m_pingAfterUpload = false;
    m_keys.clear();
}

bool ConnectionLiveness::receiving(qint64 received, qint64 announced)
{
    m_arriving.piece(received, announced, now());
    return arrivingHolds();
}

void ConnectionLiveness::queued(quint64 frame, quint64 key)
{
    if (key != 0)
        m_keys.insert(frame, key);
}

bool ConnectionLiveness::sending(qint64 sent, qint64 unsent, quint64 first, quint64 last)
{
    m_leaving.piece(sent, unsent, now());
    m_firstLeaving = first;
    m_lastLeaving = last;
    return m_leaving.holds(m_pongMs, uploadHoldLimit(), now());
}

void ConnectionLiveness::sent(quint64 last)
{
    if (m_leaving.isActive())
        m_uploadEndMs = now();
    m_leaving.reset();
    m_firstLeaving = m_lastLeaving = 0;
    while (!m_keys.isEmpty() && m_keys.firstKey() <= last)
        m_keys.erase(m_keys.begin());
}

void ConnectionLiveness::pingSent()
{
    // A ping that goes out closely behind an upload of ours, or while one
    // still holds the keep-alive (its report came late), reaches the server
    // behind its last bytes. One that goes out past the upload's hold gets
    // nothing more: the hold is the bound.
    m_pingAfterUpload = m_leaving.holds(m_pongMs, uploadHoldLimit(), now())
        || (m_uploadEndMs >= 0 && now() - m_uploadEndMs < m_pongMs);
    m_uploadEndMs = -1;
}

QList<quint64> ConnectionLiveness::keysOfUpload() const
{
    QList<quint64> keys;
    for (auto it = m_keys.lowerBound(m_firstLeaving); it != m_keys.cend() && it.key() <= m_lastLeaving; ++it)
        keys << it.value();
    return keys;
}

int ConnectionLiveness::cutsOfUpload() const
{
    int cuts = 0;
    for (quint64 key : keysOfUpload())
        cuts = std::max(cuts, m_cuts.value(key));
    return cuts;
}

int ConnectionLiveness::uploadHoldLimit() const
{
    return m_holdLimitMs << cutsOfUpload();
}

QString ConnectionLiveness::givenUp()
{
    if (!m_leaving.isActive())
        return QString();
    const qint64 bytes = m_leaving.size();
    int longest = 0;
    for (quint64 key : keysOfUpload()) {
        if (!m_cuts.contains(key) && m_cuts.size() >= kMaxCutMessages)
            m_cuts.erase(m_cuts.begin());
        int& cuts = m_cuts[key];
        cuts = std::min(cuts + 1, kMaxUploadCuts);
        longest = std::max(longest, cuts);
    }
    m_leaving.reset();
    if (longest == 0)
        return QStringLiteral("The connection was given up while %1 bytes of ours went out").arg(bytes);
    return QStringLiteral("The connection was given up while %1 bytes of ours went out; the message may take %2 s "
                          "when it goes again")
        .arg(bytes)
        .arg(qint64(m_holdLimitMs) * (qint64(1) << longest) / 1000);
}

bool ConnectionLiveness::holdsDeadlines(qint64 waitingBytes) const
{
    if (waitingBytes > 0)
        return true;
    return arrivingHolds() || m_leaving.holds(m_pongMs, uploadHoldLimit(), now());
}

bool ConnectionLiveness::holdsDeadlineOf(quint64 frame, qint64 waitingBytes) const
{
    if (waitingBytes > 0 || arrivingHolds())
        return true;
    return (frame == 0 || frame >= m_firstLeaving) && m_leaving.holds(m_pongMs, uploadHoldLimit(), now());
}

ConnectionLiveness::Pong ConnectionLiveness::pongLate(qint64 msSinceHeard, qint64 waitingBytes)
{
    // The pong may wait behind a large message still arriving, or the ping
    // behind one of ours still going out (within its hold), or the
    // receiving thread was busy with one while the pong came: a server
    // heard from within the pong time is alive. The pieces of a message
    // that only trickles say nothing of the pong.
    if (holdsDeadlines(waitingBytes)
        || (!m_arriving.trickles(kFloorBytesPerSecond, now()) && msSinceHeard < m_pongMs))
        return Pong::Wait;
    // A ping that went out with a large message of ours, or closely behind
    // it, may wait behind its last bytes on the way and behind the server's
    // reading of it: its pong gets one pong time more, once.
    if (m_pingAfterUpload) {
        m_pingAfterUpload = false;
        return Pong::Wait;
    }
    return Pong::Drop;
}

QString ConnectionLiveness::tricklingMessage() const
{
    if (!m_arriving.trickles(kFloorBytesPerSecond, now()))
        return QString();
    const MovingMessage::Pace seen = m_arriving.pace(now());
    return QStringLiteral("A message still arriving trickles: %1 bytes in the last %2 s, below %3 bytes a second "
                          "(%4 bytes in %5 s so far)")
        .arg(seen.bytes)
        .arg(seen.ms / 1000)
        .arg(kFloorBytesPerSecond)
        .arg(m_arriving.done())
        .arg(m_arriving.age(now()) / 1000);
}
