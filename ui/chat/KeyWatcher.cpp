#include "ui/chat/KeyWatcher.h"

#include <QKeyEvent>

KeyWatcher::KeyWatcher(int key, QObject* parent)
    : QObject(parent)
    , m_key(key)
{
}

bool KeyWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == m_key)
        emit pressed();
    return QObject::eventFilter(watched, event);
}
