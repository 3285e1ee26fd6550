#pragma once

#include <QObject>
#include <QTimer>

// The account's storage failed to open for a cause that may pass (a full
// disk, an I/O error, a lock): it is tried again after a wait that doubles
// with each failure, from kFirstMs up to kLongestMs, until an open succeeds.
// Worker thread.
class StorageRetry : public QObject
{
    Q_OBJECT
public:
    static constexpr int kFirstMs = 2000;
    static constexpr int kLongestMs = 5 * 60 * 1000;

    explicit StorageRetry(QObject* parent = nullptr);

    // An open failed: the next attempt is due after the current wait (returned), which then doubles.
    int failed();
    // An open succeeded (or the account was left): nothing is due, the wait starts over.
    void reset();
    bool isPending() const { return m_timer.isActive(); }

signals:
    void due();

private:
    QTimer m_timer;
    int m_waitMs = kFirstMs;
};
