/*
 * Emits inputSeen for mouse, wheel, key and touch-start events, then passes every event to
 * QObject::eventFilter, which returns false, so none is consumed.
 */
#include "core/InputActivityFilter.h"

#include <QEvent>

bool InputActivityFilter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::TouchBegin:
        emit inputSeen();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
