#pragma once

#include <QString>

// What the contact list orders its rows by, and the two forms of the order:
// the normal one and the one used while a search text is present. The list
// is sorted descending, so the row that is "less" goes lower.
struct ContactSortKey
{
    bool hidden = false;
    int status = 0;
    bool group = false;
    bool unread = false;
    bool online = false;
    qint64 lastActive = 0;
    QString name;
};

namespace ContactOrder {

bool lessNormal(const ContactSortKey& a, const ContactSortKey& b);
bool lessInSearch(const ContactSortKey& a, const ContactSortKey& b, const QString& searchText);

} // namespace ContactOrder
