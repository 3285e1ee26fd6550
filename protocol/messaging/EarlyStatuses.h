#pragma once

#include "model/Message.h"

#include <QHash>
#include <QList>
#include <QMap>

class MessageTable;

// Delivered and read reports of ids that no stored message of their chat has
// yet. The server may push what the readers did with an own message before
// the message is known here under its id: before the answer to its send gives
// an own waiting message its id (OwnCopies), or before the copy of a message
// the account sent from another device is pushed. The report is kept here
// until the message is stored with that id, and then stored with it. Memory
// only, and bounded: a chat keeps the reports of its kPerChat newest ids;
// older ones are dropped, with a log line.
class EarlyStatuses
{
public:
    static constexpr int kPerChat = 256;

    // Keeps the status of the newest of these ids that the chat stores no
    // message of (as many as it may keep: the ids are looked up newest first,
    // a slice at a time, and the older ones would be dropped); for an id kept
    // already the stronger of the two stays (read over delivered).
    void keepUnknown(MessageTable* messages, quint32 chatId, const QList<quint64>& ids, Message::Status status);
    // The status kept for the id of the chat, then forgotten; Sent when none.
    Message::Status take(quint32 chatId, quint64 serverId);
    // Keeps one status (the stronger of it and one kept already).
    void keep(quint32 chatId, quint64 serverId, Message::Status status);

private:
    // Keeps the status without a log line; the number of older reports dropped for it.
    int store(quint32 chatId, quint64 serverId, Message::Status status);

    QHash<quint32, QMap<quint64, Message::Status>> m_chats;
};
