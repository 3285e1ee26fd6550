#pragma once

#include <QJsonObject>

// Whether an edit or deletion may touch a stored message: only its sender
// may change it, from any device of the sender's account. The change names
// who made it by "by_id" (deletions) or "from_id" (edits); a change that
// names nobody is taken as the server vouches for it (an edit that carries a
// signature must still hold with the sender's key; an unsigned one shows as
// not verified). A refused change is logged with the ids.
class MessageChangeCheck
{
public:
    static quint32 authorOf(const QJsonObject& change);
    static bool allows(quint32 storedSender, const QJsonObject& change, quint64 serverId);
};
