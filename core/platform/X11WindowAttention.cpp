#include "core/platform/X11WindowAttention.h"

#include <QApplication>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

namespace {
std::shared_ptr<Display> sharedDisplay()
{
    static std::weak_ptr<Display> shared;
    if (std::shared_ptr<Display> display = shared.lock())
        return display;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return nullptr;
    Display* raw = XOpenDisplay(name);
    if (!raw)
        return nullptr;
    std::shared_ptr<Display> display(raw, [](Display* d) { XCloseDisplay(d); });
    shared = display;
    return display;
}

struct HintsDeleter
{
    void operator()(XWMHints* hints) const { XFree(hints); }
};
using HintsPtr = std::unique_ptr<XWMHints, HintsDeleter>;

int ignoreError(Display*, XErrorEvent*) { return 0; }

// A window gone meanwhile gives an X error, which must not end the program:
// errors are ignored while the guard lives, and the calls are synced first.
class ErrorGuard
{
public:
    explicit ErrorGuard(Display* display)
        : m_display(display)
    {
        XSync(m_display, False);
        m_previous = XSetErrorHandler(ignoreError);
    }
    ~ErrorGuard()
    {
        XSync(m_display, False);
        XSetErrorHandler(m_previous);
    }
    ErrorGuard(const ErrorGuard&) = delete;
    ErrorGuard& operator=(const ErrorGuard&) = delete;

private:
    Display* m_display;
    int (*m_previous)(Display*, XErrorEvent*) = nullptr;
};
} // namespace

std::unique_ptr<X11WindowAttention> X11WindowAttention::open()
{
    std::shared_ptr<Display> display = sharedDisplay();
    if (!display)
        return nullptr;
    return std::unique_ptr<X11WindowAttention>(new X11WindowAttention(std::move(display)));
}

X11WindowAttention::X11WindowAttention(std::shared_ptr<Display> display)
    : m_display(std::move(display))
{
}

void X11WindowAttention::request(QWidget& window, bool on)
{
    if (on)
        QApplication::alert(&window);
    if (window.testAttribute(Qt::WA_WState_Created))
        setUrgent(window.winId(), on);
}

bool X11WindowAttention::setUrgent(unsigned long windowId, bool on)
{
    if (windowId == 0)
        return false;
    ErrorGuard guard(m_display.get());
    HintsPtr hints(XGetWMHints(m_display.get(), windowId));
    XWMHints empty = {};
    XWMHints* target = hints ? hints.get() : &empty;
    if (on)
        target->flags |= XUrgencyHint;
    else
        target->flags &= ~XUrgencyHint;
    XSetWMHints(m_display.get(), windowId, target);
    return true;
}

bool X11WindowAttention::isUrgent(unsigned long windowId)
{
    ErrorGuard guard(m_display.get());
    HintsPtr hints(XGetWMHints(m_display.get(), windowId));
    return hints && (hints->flags & XUrgencyHint) != 0;
}
