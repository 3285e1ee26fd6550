#include "core/platform/IdleTimeSource.h"

#include "core/platform/OwnInputIdleTime.h"
#include "core/platform/X11IdleTime.h"

#include <QGuiApplication>

std::unique_ptr<IdleTimeSource> IdleTimeSource::createDefault()
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (std::unique_ptr<X11IdleTime> x11 = X11IdleTime::open())
            return x11;
    }
    return std::make_unique<OwnInputIdleTime>();
}
