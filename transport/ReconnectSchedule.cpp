/*
 * Turns the last attempt's age and result into a wait in milliseconds.
 */
#include "transport/ReconnectSchedule.h"

int ReconnectSchedule::delayMs(long long sinceLastAttemptMs, bool opened)
{
    if (opened)
        return kSpacingMs;
    if (sinceLastAttemptMs < 0 || sinceLastAttemptMs >= kSpacingMs)
        return 0;
    // The age is 0 to 4999 here, so the cast fits; 2000 gives 3000.
    return kSpacingMs - int(sinceLastAttemptMs);
}
