#pragma once

#include "core/platform/DesktopCompositor.h"

#include <memory>

typedef struct _XDisplay Display;

// A compositing manager on an X display owns the selection
// "_NET_WM_CM_S<screen>" of the default screen while it runs.
class X11Compositor : public DesktopCompositor
{
public:
    // Null when the display (null: $DISPLAY) cannot be opened.
    static std::unique_ptr<X11Compositor> open(const char* displayName = nullptr);
    ~X11Compositor() override;

    bool running() override;

private:
    explicit X11Compositor(Display* display);

    Display* m_display;
};
