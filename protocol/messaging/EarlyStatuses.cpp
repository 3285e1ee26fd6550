#include "protocol/messaging/EarlyStatuses.h"

#include "protocol/messaging/OwnCopies.h"
#include "storage/messages/MessageTable.h"

#include <QDebug>

void EarlyStatuses::keepUnknown(MessageTable* messages, const OwnCopies* copies, quint32 chatId,
                                const QList<quint64>& ids, Message::Status status)
{
    if (!messages || chatId == 0 || !copies || !copies->waitingIn(chatId))
        return;
    for (quint64 id : ids) {
        if (id != 0 && messages->sender(id) == 0)
            keep(chatId, id, status);
    }
}

void EarlyStatuses::keep(quint32 chatId, quint64 serverId, Message::Status status)
{
    if (status <= Message::Sent)
        return;
    QMap<quint64, Message::Status>& kept = m_chats[chatId];
    Message::Status& slot = kept[serverId];
    slot = qMax(slot, status);
    qInfo() << "EarlyStatuses: message" << serverId << "of chat" << chatId << "is" << slot
            << "before it is known here";
    while (kept.size() > kPerChat) {
        qInfo() << "EarlyStatuses: the report of message" << kept.firstKey() << "of chat" << chatId
                   << "is dropped, none of ours took its id";
        kept.erase(kept.begin());
    }
}

Message::Status EarlyStatuses::take(quint32 chatId, quint64 serverId)
{
    const auto chat = m_chats.find(chatId);
    if (chat == m_chats.end())
        return Message::Sent;
    const Message::Status status = chat->take(serverId);
    if (chat->isEmpty())
        m_chats.erase(chat);
    return status > Message::Sent ? status : Message::Sent;
}
