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
}

bool AFKMonitor::isAway()
{
    checkIdle();
    return m_idleTime > awayAfterMs;
}

void AFKMonitor::resetIdle()
{
    m_source->noteInput();
    if (m_idleTime <= awayAfterMs)
        return;
    qInfo("Waked up!");
    emit wakedUp();
    checkIdle();
}

void AFKMonitor::installInputHooks()
{
    auto* filter = new InputActivityFilter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
    connect(filter, &InputActivityFilter::inputSeen, filter, [] {
        if (AFKMonitor* monitor = AFKMonitor::instance())
            monitor->resetIdle();
    });
}
