#pragma once

#include "core/platform/WindowAttention.h"

#include <memory>

typedef struct _XDisplay Display;

// Sets and clears the urgency hint (WM_HINTS) of a native X11 window, which
// window managers and taskbars show as a window that asks for attention.
// Shares one connection to the X server among all its instances.
class X11WindowAttention : public WindowAttention
{
public:
    // Null when no X display can be opened.
    static std::unique_ptr<X11WindowAttention> open();

    void request(QWidget& window, bool on) override;
    // The same for a native window id; false when the hints could not be written.
    bool setUrgent(unsigned long windowId, bool on);
    // Whether the window's urgency hint is set.
    bool isUrgent(unsigned long windowId);

private:
    explicit X11WindowAttention(std::shared_ptr<Display> display);

    std::shared_ptr<Display> m_display;
};
