#include "ui/main/OnScreenWindows.h"

#include "ui/main/MessageBoxes.h"
#include "ui/main/UiHelpers.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

// The screen a window opens on: the one under its centre, else its parent's,
// else its own.
QScreen* screenOf(const QWidget* window)
{
    if (QScreen* under = QGuiApplication::screenAt(window->geometry().center()))
        return under;
    if (const QWidget* parent = window->parentWidget())
        return parent->window()->screen();
    return window->screen();
}

} // namespace

OnScreenWindows::OnScreenWindows(QObject* parent)
    : QObject(parent)
{
}

bool OnScreenWindows::eventFilter(QObject* watched, QEvent* event)
{
    // Sent before the window is handed to the window system.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        const Qt::WindowType type = widget->windowType();
        if (widget->isWindow() && (type == Qt::Dialog || qobject_cast<QDialog*>(widget)))
            MessageBoxes::fitDialogTitle(widget);
        if (widget->isWindow() && (type == Qt::Window || type == Qt::Dialog || type == Qt::Tool))
            keepOnScreen(widget);
    }
    return QObject::eventFilter(watched, event);
}

QMargins OnScreenWindows::assumedFrame()
{
    return {4, 32, 4, 4};
}

QRect OnScreenWindows::fitted(const QRect& geometry, const QSize& minimum, const QMargins& frame, const QRect& area)
{
    const QRect room = area.marginsRemoved(frame);
    QRect result(geometry.topLeft(), geometry.size().boundedTo(room.size()).expandedTo(minimum));
    return UiHelpers::keptInside(result, room);
}

void OnScreenWindows::keepOnScreen(QWidget* window)
{
    const QScreen* screen = screenOf(window);
    if (!screen || window->isMaximized() || window->isFullScreen())
        return;
    QMargins frame;
    if (!window->windowFlags().testFlag(Qt::FramelessWindowHint)) {
        const QRect outer = window->frameGeometry();
        const QRect inner = window->geometry();
        frame = outer == inner ? assumedFrame()
                               : QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                                          outer.right() - inner.right(), outer.bottom() - inner.bottom());
    }
    const QRect target = fitted(window->geometry(), window->minimumSize(), frame, screen->availableGeometry());
    if (!window->testAttribute(Qt::WA_Moved)) {
        // Nobody chose a place for it: the window manager places it (a dialog
        // sits over its parent). Setting a position here would tell the window
        // manager the user chose it; only a size the screen cannot hold changes.
        if (target.size() != window->size())
            window->resize(target.size());
        return;
    }
    if (target != window->geometry())
        window->setGeometry(target);
}
