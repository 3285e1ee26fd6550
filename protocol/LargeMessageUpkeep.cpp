/*
 * Restarts a single-shot timer at each large message and, when it runs out, empties the caches
 * before the allocator gives back what they freed.
 */
#include "protocol/LargeMessageUpkeep.h"

#include "core/platform/MemoryRelease.h"

#include <utility>

LargeMessageUpkeep::LargeMessageUpkeep(std::function<void()> releaseCaches, QObject* parent)
    : QObject(parent)
    , m_releaseCaches(std::move(releaseCaches))
    , m_quiet(this)
{
    m_quiet.setSingleShot(true);
    connect(&m_quiet, &QTimer::timeout, this, &LargeMessageUpkeep::release);
}

void LargeMessageUpkeep::handled(qint64 bytes)
{
    // Starting a running timer begins its wait anew; smaller messages leave it alone.
    if (bytes >= kLargeBytes)
        m_quiet.start(kQuietMs);
}

void LargeMessageUpkeep::release()
{
    if (m_releaseCaches)
        m_releaseCaches();
    MemoryRelease::giveBack();
}
