#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>

class QWidget;

// Keeps every top-level window and dialog of the program whole on the screen
// it opens on: installed on the application, it shrinks a window taller or
// wider than the screen's free area to that area (never below the window's
// minimum size; tall dialogs scroll their content) and moves a window the
// program placed inside, title bar included, just before the window first
// appears. A window nobody placed keeps its position unset, so that the
// window manager places it and a dialog sits over its parent. Menus and tool
// tips place themselves and are left alone. A dialog is first made as wide
// as its title needs (MessageBoxes::fitDialogTitle).
class OnScreenWindows : public QObject
{
    Q_OBJECT
public:
    explicit OnScreenWindows(QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Room a window manager's frame takes around a window that has one; used
    // before the window has been shown and its real frame is known.
    static QMargins assumedFrame();
    // The geometry closest to `geometry` whose frame lies inside `area`: the
    // size bounded by the area (but not below `minimum`), then moved the least.
    static QRect fitted(const QRect& geometry, const QSize& minimum, const QMargins& frame, const QRect& area);
    // Fits the window to the free area of the screen it is on (or its parent's):
    // the size always, the position only when the program chose one.
    static void keepOnScreen(QWidget* window);
};
