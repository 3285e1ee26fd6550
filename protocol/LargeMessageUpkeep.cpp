#include "protocol/LargeMessageUpkeep.h"

#include "core/platform/MemoryRelease.h"

#include <utility>

LargeMessageUpkeep::LargeMessageUpkeep(std::function<void()> releaseCaches, QObject* parent)
    : QObject(parent)
    , m_releaseCaches(std::move(releaseCaches))
    , m_timer(this)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &LargeMessageUpkeep::release);
    MemoryRelease::mapLargeBlocksApart();
}

void LargeMessageUpkeep::handled(qint64 bytes)
{
    if (bytes < kLargeBytes)
        return;
    m_settle = true;
    // Not put off by the next one: a long burst gives back as it goes.
    if (!m_timer.isActive() || m_timer.remainingTime() > kDelayMs)
        m_timer.start(kDelayMs);
}

void LargeMessageUpkeep::release()
{
    if (m_releaseCaches)
        m_releaseCaches();
    MemoryRelease::giveBack();
    if (std::exchange(m_settle, false))
        m_timer.start(kSettleMs);
}
