#pragma once

#include <QtGlobal>

#include <memory>

class QWidget;

// Draws the user's eye to a top-level window that waits for them (a taskbar
// entry that blinks or is marked), and stops doing so. Under X11 the window's
// urgency hint is set and cleared; elsewhere the toolkit's own alert is used.
class WindowAttention
{
public:
    virtual ~WindowAttention() = default;
    // Starts (on) or stops asking for attention for the window.
    virtual void request(QWidget& window, bool on) = 0;

    // The implementation for the running window system.
    static std::unique_ptr<WindowAttention> createDefault();
};
