#include "ui/main/ContactOrder.h"

#include <limits>

namespace {

const int kInitialStatus = 2;

// Where the search text first occurs in the name; a name without it comes after every real position.
int matchPosition(const QString& name, const QString& text)
{
    const int at = name.indexOf(text, 0, Qt::CaseInsensitive);
    return at < 0 ? std::numeric_limits<int>::max() : at;
}

} // namespace

namespace ContactOrder {

bool lessNormal(const ContactSortKey& a, const ContactSortKey& b)
{
    if (a.unread != b.unread)
        return !a.unread;
    if (a.status != b.status)
        return a.status < b.status;
    if (a.online != b.online)
        return !a.online;
    return a.lastActive < b.lastActive;
}

bool lessInSearch(const ContactSortKey& a, const ContactSortKey& b, const QString& searchText)
{
    if (a.hidden != b.hidden)
        return a.hidden;
    if (a.status != b.status) {
        // Server search results (not yet contacts) go first.
        if (a.status == kInitialStatus || b.status == kInitialStatus)
            return a.status > b.status;
        return a.status < b.status;
    }
    if (a.group != b.group)
        return a.group;
    const int positionA = matchPosition(a.name, searchText);
    const int positionB = matchPosition(b.name, searchText);
    if (positionA != positionB)
        return positionA > positionB;
    if (a.name.size() != b.name.size())
        return a.name.size() > b.name.size();
    return QString::compare(a.name, b.name, Qt::CaseInsensitive) > 0;
}

} // namespace ContactOrder
