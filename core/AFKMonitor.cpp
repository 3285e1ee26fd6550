/*
 * Polls a source for the idle time and caches the reading. Away queries refresh it once it is
 * stale. Input caught by an application-wide filter checks it against the threshold and signals
 * the user's return.
 */
#include "core/AFKMonitor.h"

#include "core/InputActivityFilter.h"

#include <QCoreApplication>
#include <QDebug>

AFKMonitor::AFKMonitor()
    : AFKMonitor(IdleTimeSource::createDefault())
{
}

AFKMonitor::AFKMonitor(std::unique_ptr<IdleTimeSource> source, QObject* parent)
    : QObject(parent), m_source(std::move(source))
{
    m_pollTimer.setInterval(pollIntervalMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &AFKMonitor::checkIdle);
    m_pollTimer.start();
}

AFKMonitor::~AFKMonitor() = default;

void AFKMonitor::checkIdle()
{
    m_idleTime = m_source->idleMilliseconds();
    m_readAt.start();
}

bool AFKMonitor::isAway()
{
    if (!m_readAt.isValid() || m_readAt.hasExpired(freshForMs))
        checkIdle();
    return m_idleTime > awayAfterMs;
}

void AFKMonitor::resetIdle()
{
    m_source->noteInput();
    // Tests the cached reading: a fresh one could already count this input and hide the pause.
    if (m_idleTime <= awayAfterMs)
        return;
    // Those woken ask isAway() at once: they must see the user back.
    checkIdle();
    qInfo("Waked up!");
    emit wakedUp();
}

void AFKMonitor::installInputHooks()
{
    auto* filter = new InputActivityFilter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
    // The monitor is looked up at each input, and a null one is skipped.
    connect(filter, &InputActivityFilter::inputSeen, filter, [] {
        if (AFKMonitor* monitor = AFKMonitor::instance())
            monitor->resetIdle();
    });
}
