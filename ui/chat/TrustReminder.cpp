/*
 * Decides from two points in time whether a reminder is due again.
 */
#include "ui/chat/TrustReminder.h"

bool TrustReminder::due(qint64 lastWarned, const QDateTime& now)
{
    // daysTo counts changes of date, not spans of 24 hours: from Monday 23:00 to Friday 01:00 it
    // gives 4, which is due.
    return QDateTime::fromSecsSinceEpoch(lastWarned).daysTo(now) >= intervalDays;
}
