#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// Once a run of large messages has been quiet for a while, what they took goes
// back to the system, once: the caches they filled (the database's pages of
// their texts, its kept statements holding the last of them) are emptied and
// the allocator's free memory is given back.
// Without it a client that caught up with texts of megabytes stays at its
// peak. Nothing is given back while they still come: the next one would take
// the same memory again from the system, page by page, at a cost in CPU
// larger than that of its handling. Done on this object's thread.
class LargeMessageUpkeep : public QObject
{
    Q_OBJECT
public:
    // A message of at least this many bytes is a large one.
    static constexpr qint64 kLargeBytes = 1024 * 1024;
    // A run of large messages is over when none came for this long: what
    // came of the last one (its report, the page asked next, the reads of the
    // rows it left) is done by then.
    static constexpr int kQuietMs = 2000;

    // releaseCaches: empties the caches large messages fill; run first.
    explicit LargeMessageUpkeep(std::function<void()> releaseCaches, QObject* parent = nullptr);

    // A message of `bytes` has been handled: a large one puts the release
    // off until the run it belongs to has been quiet for kQuietMs.
    void handled(qint64 bytes);
    bool isPending() const { return m_quiet.isActive(); }

private:
    void release();

    std::function<void()> m_releaseCaches;
    QTimer m_quiet;
};
