#pragma once

#include "core/platform/IdleTimeSource.h"

#include <memory>

struct _XDisplay;

// The session's idle time as the X server's screen-saver extension counts it:
// input in any program of the session resets it.
class X11IdleTime : public IdleTimeSource
{
public:
    // Null when there is no X display or it lacks the screen-saver extension.
    static std::unique_ptr<X11IdleTime> open();
    ~X11IdleTime() override;

    qint64 idleMilliseconds() override;

private:
    explicit X11IdleTime(_XDisplay* display) : m_display(display) {}
    _XDisplay* m_display;
};
