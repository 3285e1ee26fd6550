#pragma once

#include <memory>

// Whether a compositing manager runs on the desktop. Only then do the
// transparent parts of a window show what lies beneath it; without one the
// X server fills them with black, so a window that is not a rectangle must be
// painted opaque or shaped.
class DesktopCompositor
{
public:
    virtual ~DesktopCompositor() = default;
    virtual bool running() = 0;

    // The implementation for the running window system: under X11 whether
    // anyone owns the screen's compositing manager selection; other window
    // systems compose windows themselves.
    static std::unique_ptr<DesktopCompositor> createDefault();
};
