#pragma once

#include "model/Message.h"

#include <QHash>
#include <QList>
#include <QMap>

class MessageTable;
class OwnCopies;

// Delivered and read reports of ids that no stored message has yet. The
// server may store an own message and push what its readers did with it
// before it writes the answer to the send that gives the message its id:
// the report is kept here until one of the own waiting messages takes that
// id (OwnCopies), and then stored with the id. Memory only, and bounded: a
// chat keeps the reports of its kPerChat newest ids; older ones are dropped,
// with a log line.
class EarlyStatuses
{
public:
    static constexpr int kPerChat = 256;

    // Keeps the status of those ids that no stored message has, while an own
    // message of the chat waits for its id (none other can take them); for an
    // id kept already the stronger of the two stays (read over delivered).
    void keepUnknown(MessageTable* messages, const OwnCopies* copies, quint32 chatId, const QList<quint64>& ids,
                     Message::Status status);
    // The status kept for the id of the chat, then forgotten; Sent when none.
    Message::Status take(quint32 chatId, quint64 serverId);
    // Keeps one status (the stronger of it and one kept already).
    void keep(quint32 chatId, quint64 serverId, Message::Status status);

private:
    QHash<quint32, QMap<quint64, Message::Status>> m_chats;
};
