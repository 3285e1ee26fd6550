#pragma once

#include <QSharedPointer>

class Chat;
class Database;
struct ChatRow;

// The chats' rows ("chats"): settings and synchronisation marks per chat.
class ChatTable
{
public:
    explicit ChatTable(Database& db) : m_db(db) {}

    // Writes (or replaces) the chat's row; false when the row was not written
    // (null writes nothing and is no failure).
    bool add(const QSharedPointer<Chat>& chat);
    // The same for a row not taken by a live chat yet.
    bool add(const ChatRow& row);
    // Removes the chat and its messages with every row kept for them.
    void remove(quint32 chatId);
    bool isMuted(quint32 chatId);
    void setMuted(quint32 chatId, bool mute);
    // Moves the chat's event cursor forward; it never goes back.
    void setLastMessagesEventId(quint32 chatId, quint64 id);
    // Sets the cursor back before every event: they are all replayed.
    void rewindMessagesEventId(quint32 chatId);
    quint64 lastMessagesEventId(quint32 chatId);
    // Records the chat's smallest stored server id as synchronised.
    void syncMinId(quint32 chatId);
    qint64 minSyncedId(quint32 chatId);

private:
    Database& m_db;
};
