#include "protocol/messaging/EventCursor.h"

#include "model/Chat.h"
#include "protocol/messaging/MessagingContext.h"
#include "storage/chats/ChatTable.h"

void EventCursor::applied(const QSharedPointer<Chat>& chat, quint64 eventId, Database::Transaction& transaction)
{
    const MessagingTables& tables = m_context.tables;
    if (!chat || !eventId || !tables || !m_context.contactListApplied || chat->isSyncronizingMessageEvents())
        return;
    const quint32 chatId = chat->getId();
    const quint64 cursor = tables.chats->lastMessagesEventId(chatId);
    // Events between the cursor and the newest the list named are not applied yet.
    if (cursor < chat->getLastMessageEventId() || eventId <= cursor)
        return;
    tables.chats->setLastMessagesEventId(chatId, eventId);
    transaction.afterCommit([chat, eventId] {
        if (chat->getNewestMessagesEventId() < eventId)
            chat->setNewestMessagesEventId(eventId);
    });
}
