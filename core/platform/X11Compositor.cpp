#include "core/platform/X11Compositor.h"

#include <X11/Xlib.h>

#include <string>

std::unique_ptr<X11Compositor> X11Compositor::open(const char* displayName)
{
    Display* display = XOpenDisplay(displayName);
    if (!display)
        return nullptr;
    return std::unique_ptr<X11Compositor>(new X11Compositor(display));
}

X11Compositor::X11Compositor(Display* display)
    : m_display(display)
{
}

X11Compositor::~X11Compositor() { XCloseDisplay(m_display); }

bool X11Compositor::running()
{
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(m_display));
    const Atom selection = XInternAtom(m_display, name.c_str(), False);
    return XGetSelectionOwner(m_display, selection) != None;
}
