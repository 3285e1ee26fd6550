#include "core/platform/DesktopCompositor.h"

#include "core/platform/X11Compositor.h"

#include <QGuiApplication>

namespace {
class ComposingWindowSystem : public DesktopCompositor
{
public:
    bool running() override { return true; }
};
} // namespace

std::unique_ptr<DesktopCompositor> DesktopCompositor::createDefault()
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (std::unique_ptr<X11Compositor> x11 = X11Compositor::open())
            return x11;
    }
    return std::make_unique<ComposingWindowSystem>();
}
