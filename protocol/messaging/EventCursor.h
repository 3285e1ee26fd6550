#pragma once

#include "storage/database/Database.h"

#include <QSharedPointer>

class Chat;
struct MessagingContext;

// A chat's event cursor: the newest message event (edit, deletion, cleared
// history) up to which every event of the chat is applied. The catch-up
// after a sign-in replays the events past it. An event applied as it
// happens (a push, the answer to the own edit) moves the cursor only when
// every event before it is applied too: the contact list of this connection
// told how far the chat's events went, no catch-up is running, and the
// cursor has reached that far. Otherwise the event is applied and left to the
// catch-up, which replays it. The cursor never goes back.
class EventCursor
{
public:
    explicit EventCursor(MessagingContext& context) : m_context(context) {}

    // Inside the transaction that stored the event's change.
    void applied(const QSharedPointer<Chat>& chat, quint64 eventId, Database::Transaction& transaction);
    // An event of the chat was left out (a value in it is no id): the cursor
    // stays below it, as below any event not applied yet, until the next
    // catch-up replays it. eventId 0 (none readable): below every event to
    // come on this connection.
    void leftOut(const QSharedPointer<Chat>& chat, quint64 eventId);

private:
    MessagingContext& m_context;
};
