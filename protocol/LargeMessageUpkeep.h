#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// Once the large messages of a while have been handled, what they took goes
// back to the system: the caches they filled (the database's pages of their
// texts) are emptied and the allocator's free memory is given back. Without
// it a client that caught up with texts of megabytes stays at its peak.
// Done a moment after a large message, on this object's thread, at most
// once per kDelayMs however many arrive, and once more when they have settled. Made, it has the allocator give
// large blocks memory of their own (MemoryRelease::mapLargeBlocksApart), so
// that the buffers of a large message go back as soon as they are freed.
class LargeMessageUpkeep : public QObject
{
    Q_OBJECT
public:
    // A message of at least this many bytes is a large one.
    static constexpr qint64 kLargeBytes = 1024 * 1024;
    static constexpr int kDelayMs = 200;
    // After a release that followed large messages, once more this much
    // later: what came of them (their reports, the pages asked next, the
    // reads of the rows they left) is done by then.
    static constexpr int kSettleMs = 2000;

    // releaseCaches: empties the caches large messages fill; run first.
    explicit LargeMessageUpkeep(std::function<void()> releaseCaches, QObject* parent = nullptr);

    // A message of `bytes` has been handled.
    void handled(qint64 bytes);
    bool isPending() const { return m_timer.isActive(); }

private:
    void release();

    std::function<void()> m_releaseCaches;
    QTimer m_timer;
    bool m_settle = false;   // a large message came since the last release
};
