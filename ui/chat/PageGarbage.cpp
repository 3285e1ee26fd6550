/*
 * Counts what conversation pages drop and turns that into rare clears of the web engine's memory
 * caches. The static calls reach one shared object, whose two timers both end in collect(): a
 * zero-length one for a full batch, and a longer one that waits for quiet.
 */
#include "ui/chat/PageGarbage.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWebSettings>

PageGarbage::PageGarbage(QObject* parent)
    : QObject(parent)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(quietMs);
    connect(&m_quiet, &QTimer::timeout, this, &PageGarbage::collect);
    m_turnEnd.setSingleShot(true);
    m_turnEnd.setInterval(0);
    connect(&m_turnEnd, &QTimer::timeout, this, &PageGarbage::collect);
}

PageGarbage* PageGarbage::shared()
{
    static QPointer<PageGarbage> instance;
    // Without an application object nothing is made, so shared() gives null and its callers check
    // for it.
    if (!instance && QCoreApplication::instance())
        instance = new PageGarbage(QCoreApplication::instance());
    return instance.data();
}

void PageGarbage::noteDropped(int count)
{
    if (PageGarbage* garbage = shared())
        garbage->add(count);
}

void PageGarbage::notePageGone()
{
    if (PageGarbage* garbage = shared())
        garbage->addPage();
}

void PageGarbage::addPage()
{
    // Never at once: the page goes only after its window's destructor.
    ++m_pending;
    m_quiet.start();
}

int PageGarbage::collections()
{
    const PageGarbage* garbage = shared();
    return garbage ? garbage->m_collections : 0;
}

void PageGarbage::add(int count)
{
    if (count <= 0)
        return;
    m_pending += count;
    // With 499 pending, one more collects at the turn's end; a smaller total restarts the quiet
    // wait.
    if (m_pending >= batch) {
        if (!m_turnEnd.isActive())
            m_turnEnd.start();
    } else {
        m_quiet.start();
    }
}

void PageGarbage::collect()
{
    // Whichever timer fired, the other must not fire again for the same messages.
    m_quiet.stop();
    m_turnEnd.stop();
    if (m_pending == 0)
        return;
    m_pending = 0;
    ++m_collections;
    // Collects the script engine's garbage and returns the allocator's free memory.
    QWebSettings::clearMemoryCaches();
}
