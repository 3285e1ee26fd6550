/*
 * Each failed() arms a one-shot timer that emits due() on expiry; reset() disarms it.
 */
#include "protocol/account/StorageRetry.h"

#include <algorithm>

StorageRetry::StorageRetry(QObject* parent) : QObject(parent), m_timer(this)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &StorageRetry::due);
}

int StorageRetry::failed()
{
    const int waitMs = m_waitMs;
    m_timer.start(waitMs);
    // The eighth wait is 256000 ms; doubling again is capped at 300000.
    m_waitMs = std::min(2 * m_waitMs, kLongestMs);
    return waitMs;
}

void StorageRetry::reset()
{
    m_timer.stop();
    m_waitMs = kFirstMs;
}
