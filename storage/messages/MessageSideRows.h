#pragma once

#include <QString>
#include <QVariantList>

class Database;

// The rows other tables keep for a stored message: the newest edit applied
// to it (applied_message_events, by chat and server id), the encrypted texts
// an own message went out with (sent_texts) and the links to its cached
// pictures (image_cache_proxy), both by its local id. They leave with the
// message: whatever deletes messages drops theirs first, in its transaction,
// every statement by an index.
class MessageSideRows
{
public:
    explicit MessageSideRows(Database& db) : m_db(db) {}

    // Drops the rows of the messages that `condition` (on the messages'
    // columns, its values bound in order) selects; false when one failed.
    bool dropOf(const QString& condition, const QVariantList& values);
    // Drops the applied edits of the chat's messages up to serverId, also of
    // those no longer stored; false when it failed.
    bool dropEditsUpTo(quint32 chatId, quint64 serverId);
    // The message moved to a new local id: its rows follow it.
    bool move(quint64 fromId, quint64 toId);

private:
    Database& m_db;
};
