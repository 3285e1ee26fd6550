#include "core/platform/WindowAttention.h"

#include "core/platform/X11WindowAttention.h"

#include <QApplication>
#include <QGuiApplication>

namespace {
// Window systems without a hint of their own: the toolkit's alert, which
// ends by itself when the window is activated.
class ToolkitAttention : public WindowAttention
{
public:
    void request(QWidget& window, bool on) override
    {
        if (on)
            QApplication::alert(&window);
    }
};
} // namespace

std::unique_ptr<WindowAttention> WindowAttention::createDefault()
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (std::unique_ptr<X11WindowAttention> x11 = X11WindowAttention::open())
            return x11;
    }
    return std::make_unique<ToolkitAttention>();
}
