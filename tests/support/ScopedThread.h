#pragma once

#include <QThread>

// A thread a test starts that is stopped however the test function ends: a
// failed check returns early, past a quit() and wait() written at the end, and
// a QThread destroyed while it runs aborts the whole test binary. Declare it
// after the objects that live in it, so that it stops before they go, and
// before what its objects still touch as they go.
class ScopedThread : public QThread
{
public:
    using QThread::QThread;
    ~ScopedThread() override
    {
        quit();
        wait();
    }
};
