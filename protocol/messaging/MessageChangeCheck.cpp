/*
 * Compares the author a change names with the stored sender, and lets a change without an author
 * pass.
 */
#include "protocol/messaging/MessageChangeCheck.h"

#include "protocol/JsonNumbers.h"

#include <QDebug>

quint32 MessageChangeCheck::authorOf(const QJsonObject& change)
{
    const quint32 by = JsonNumbers::u32(change, "by_id");
    return by ? by : JsonNumbers::u32(change, "from_id");
}

bool MessageChangeCheck::allows(quint32 storedSender, const QJsonObject& change, quint64 serverId)
{
    // Checked first, since a change naming nobody would otherwise pass for a message without a
    // stored sender.
    if (storedSender == 0)
        return false;
    const quint32 author = authorOf(change);
    if (author == 0 || author == storedSender)
        return true;
    qDebug() << "Change of message" << serverId << "by user" << author << "ignored: its sender is" << storedSender;
    return false;
}
