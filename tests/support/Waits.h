#pragma once

// How long a test waits for the event it needs. Only a hang should reach it:
// a loaded machine, a two-core one or the sanitizer build takes many times
// longer than an idle workstation, and a test must not fail for that. Waits
// that prove something does NOT happen keep their own short limits.
// VARNO_TEST_TIME_FACTOR (set by CTest: 4 in the sanitizer build) multiplies it.
#include <QtTest/QtTest>

namespace TestWait {
inline int timeFactor()
{
    const int factor = qEnvironmentVariableIntValue("VARNO_TEST_TIME_FACTOR");
    return factor > 1 ? factor : 1;
}
inline const int kEvent = 120 * 1000 * timeFactor();

// Waits until the spy has caught `count` signals in all, and returns at once
// when it has. QSignalSpy::wait() counts only a signal that comes while it
// waits: one the action gave before it returned, or one another thread gave
// before the wait began, would be missed.
inline bool forSignals(QSignalSpy& spy, int count = 1, int timeoutMs = kEvent)
{
    QDeadlineTimer deadline(timeoutMs);
    while (spy.count() < count) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return false;
        // In short turns: a signal of another thread may come between the count and the wait.
        spy.wait(int(qMin<qint64>(left, 100)));
    }
    return true;
}
}

// QTRY_VERIFY and QTRY_COMPARE wait for a condition with the same limit.
#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT((expr), TestWait::kEvent)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT((expr), (expected), TestWait::kEvent)
