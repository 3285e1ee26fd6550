#include "ui/main/AutosaveTimer.h"

AutosaveTimer::AutosaveTimer(QObject* parent) : QObject(parent)
{
    m_soon.setSingleShot(true);
    m_soon.setInterval(500);
    connect(&m_soon, &QTimer::timeout, this, &AutosaveTimer::saveDue);
    connect(&m_periodic, &QTimer::timeout, this, &AutosaveTimer::soon);
    m_periodic.start(600000);
}
