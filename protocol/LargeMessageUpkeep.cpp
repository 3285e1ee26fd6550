#include "protocol/LargeMessageUpkeep.h"

#include "core/platform/MemoryRelease.h"

LargeMessageUpkeep::LargeMessageUpkeep(std::function<void()> releaseCaches, QObject* parent)
    : QObject(parent)
    , m_releaseCaches(std::move(releaseCaches))
    , m_timer(this)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &LargeMessageUpkeep::release);
    MemoryRelease::mapLargeBlocksApart();
}

void LargeMessageUpkeep::handled(qint64 bytes)
{
    // Not restarted by the next one: a long burst gives back as it goes.
    if (bytes >= kLargeBytes && !m_timer.isActive())
        m_timer.start();
}

void LargeMessageUpkeep::release()
{
    if (m_releaseCaches)
        m_releaseCaches();
    MemoryRelease::giveBack();
}
