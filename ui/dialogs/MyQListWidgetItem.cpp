#include "ui/dialogs/MyQListWidgetItem.h"

bool MyQListWidgetItem::operator<(const QListWidgetItem& other) const
{
    if (checkState() == other.checkState())
        return text() < other.text();
    return checkState() > other.checkState();
}
