#pragma once

#include <QtGlobal>

#include <memory>

// Where the idle monitor learns how long the user has not touched keyboard or
// mouse. noteInput() tells the source about input seen in the program's own
// windows; a source that measures the whole session may ignore it.
class IdleTimeSource
{
public:
    virtual ~IdleTimeSource() = default;
    // Milliseconds since the last keyboard or mouse input.
    virtual qint64 idleMilliseconds() = 0;
    virtual void noteInput() {}

    // The best source of this desktop: the X server's screen-saver idle time
    // under X11 (input in every program counts), else the program's own input.
    static std::unique_ptr<IdleTimeSource> createDefault();
};
