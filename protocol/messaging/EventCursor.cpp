#include "protocol/messaging/EventCursor.h"

#include "model/Chat.h"
#include "protocol/messaging/MessagingContext.h"
#include "storage/chats/ChatTable.h"

#include <QDebug>

#include <algorithm>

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

void EventCursor::leftOut(const QSharedPointer<Chat>& chat, quint64 eventId)
{
    if (!chat)
        return;
    const quint64 cursor = m_context.tables ? m_context.tables.chats->lastMessagesEventId(chat->getId()) : 0;
    // The server's events reach at least that far, and those past the cursor are not all applied.
    const quint64 held = std::max(eventId, cursor + 1);
    qWarning() << "Message events: a pushed event of chat" << chat->getId() << "was not applied; the cursor stays at"
               << cursor << "until a catch-up replays the events up to" << held;
    if (chat->getLastMessageEventId() < held)
        chat->setLastMessageEventId(held);
}
