#include "storage/messages/MessageTableStore.h"

#include "storage/gaps/HistoryGaps.h"
#include "storage/messages/MessageTable.h"

Message* MessageTableStore::createNewMessage(const NewMessage& row)
{
    return m_messages.create(row);
}

quint64 MessageTableStore::updateMessageId(quint64 localId)
{
    return m_messages.moveToNewId(localId);
}

QSharedPointer<Message> MessageTableStore::getLastMessage(quint32 chatId)
{
    return m_messages.last(chatId);
}

QList<MsgGap> MessageTableStore::getGaps(quint32 chatId, quint64 newId, quint64 oldId)
{
    return m_gaps.inRange(chatId, newId, oldId);
}
