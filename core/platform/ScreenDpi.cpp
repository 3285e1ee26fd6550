#include "core/platform/ScreenDpi.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cstdlib>

ScreenDpi::Dpi ScreenDpi::logicalDpi()
{
    Dpi dpi;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return dpi;
    Display* display = XOpenDisplay(name);
    if (!display)
        return dpi;
    if (const char* xft = XGetDefault(display, "Xft", "dpi")) {
        const int value = std::atoi(xft);
        if (value > 0) {
            dpi.x = dpi.y = value;
            XCloseDisplay(display);
            return dpi;
        }
    }
    const int screen = DefaultScreen(display);
    const int widthMm = DisplayWidthMM(display, screen);
    const int heightMm = DisplayHeightMM(display, screen);
    if (widthMm > 0 && heightMm > 0) {
        dpi.x = int(DisplayWidth(display, screen) * 25.4 / widthMm + 0.5);
        dpi.y = int(DisplayHeight(display, screen) * 25.4 / heightMm + 0.5);
    }
    XCloseDisplay(display);
    return dpi;
}
