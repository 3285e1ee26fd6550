/*
 * Cuts by UTF-16 units, so a shortened name has 70 or 71.
 */
#include "model/NameLength.h"

QString NameLength::cut(const QString& name)
{
    if (name.size() <= kMaxLength)
        return name;
    int end = kMaxLength;
    if (name.at(end - 1).isHighSurrogate())
        --end;
    return name.left(end) + QChar(0x2026);
}
