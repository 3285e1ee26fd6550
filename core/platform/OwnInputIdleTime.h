#pragma once

#include "core/platform/IdleTimeSource.h"

#include <QElapsedTimer>

// Idle time measured from the input the program's own windows receive: the
// fallback where the display server cannot tell the session's idle time.
class OwnInputIdleTime : public IdleTimeSource
{
public:
    OwnInputIdleTime() { m_sinceInput.start(); }
    qint64 idleMilliseconds() override { return m_sinceInput.elapsed(); }
    void noteInput() override { m_sinceInput.restart(); }

private:
    QElapsedTimer m_sinceInput;
};
