/*
 * Keeps the last known scroll value and maximum from two sources: a reading of the page at the
 * paints of the view, and the figures passed to noteScroll. report() sets the tracked pair beside
 * a fresh reading, so a difference between them shows.
 */
#include "ui/chat/ScrollTracker.h"

#include "ui/chat/ChatPage.h"
#include "ui/chat/ChatWebWidget.h"

#include <QEvent>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

ScrollTracker::ScrollTracker(ChatWebWidget* view)
    : QObject(view)
    , m_view(view)
{
    view->installEventFilter(this);
}

QString ScrollTracker::report() const
{
    return QStringLiteral("scroll: tracked maximum %1 value %2, page maximum %3 value %4")
        .arg(m_maximum)
        .arg(m_value)
        .arg(pageMaximum())
        .arg(pageValue());
}

void ScrollTracker::noteScroll(qlonglong newValue, qlonglong, qlonglong scrollMax)
{
    m_maximum = scrollMax;
    m_value = newValue;
}

bool ScrollTracker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && event->type() == QEvent::Paint && m_view->hasPage()) {
        const qint64 value = pageValue();
        // update() queues another paint instead of painting now. With 100 tracked and the page at
        // 140, one more paint is asked for; if that one finds 140 again, the chain ends.
        if (value != m_value)
            m_view->update();
        m_maximum = pageMaximum();
        m_value = value;
    }
    return QObject::eventFilter(watched, event);
}

qint64 ScrollTracker::pageMaximum() const
{
    return m_view->page()->mainFrame()->scrollBarMaximum(Qt::Vertical);
}

qint64 ScrollTracker::pageValue() const { return m_view->page()->mainFrame()->scrollBarValue(Qt::Vertical); }
