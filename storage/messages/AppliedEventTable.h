#pragma once

#include <QtGlobal>

class Database;

// The newest message event (an edit) applied to each message
// ("applied_message_events"), by the event's id: a replay of the chat's
// events after a start meets edits older than one a push applied already,
// and those change nothing.
class AppliedEventTable
{
public:
    explicit AppliedEventTable(Database& db) : m_db(db) {}

    // The id of the newest event applied to the message; 0: none.
    quint64 newest(quint32 chatId, quint64 serverId);
    // The event was applied to the message (kept when an older one).
    void applied(quint32 chatId, quint64 serverId, quint64 eventId);

private:
    Database& m_db;
};
