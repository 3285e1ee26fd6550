#pragma once

#include <QDateTime>
#include <QtGlobal>

// How often a conversation reminds that its keys are to be compared: again
// once four calendar days have begun since the last reminder.
class TrustReminder
{
public:
    static constexpr qint64 intervalDays = 4;
    // lastWarned in seconds since the epoch, 0 for never.
    static bool due(qint64 lastWarned, const QDateTime& now);
};
