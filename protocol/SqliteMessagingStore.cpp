/*
 * Forwards the messaging store's calls to the SQLiteManager instance. The instance is looked up
 * anew for each call and its pointer is not kept, so the service may appear or go away between
 * calls. Without it writes are dropped silently and reads give an empty container, zero, null or
 * false, which a caller cannot tell from a real answer of that value. The user key calls also
 * convert between hash and ordered map, and createNewMessage fills in constants.
 */
#include "protocol/SqliteMessagingStore.h"

#include "storage/SQLiteManager.h"

// Asks exists before instance, so a null result stands for a missing service. Each caller has to
// test for it before the call.
SQLiteManager* SqliteMessagingStore::db()
{
    return SQLiteManager::exists() ? SQLiteManager::instance() : nullptr;
}

// Copies the ordered map into a hash, so callers must not rely on the order of the ids.
QHash<quint32, QString> SqliteMessagingStore::getUserKeys(quint32 userId)
{
    QHash<quint32, QString> keys;
    if (SQLiteManager* s = db()) {
        const QMap<quint32, QString> stored = s->getUserKeys(userId);
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            keys.insert(it.key(), it.value());
    }
    return keys;
}

void SqliteMessagingStore::setUserKeys(quint32 userId, const QHash<quint32, QString>& keys,
                                       const QByteArray& dataToHash)
{
    // The map sorts by id, so storage gets the same order whatever the hash's own: ids 7, 2 and 5
    // arrive as 2, 5 and 7. An empty hash is passed on too and is not treated as nothing to do.
    QMap<quint32, QString> ordered;
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        ordered.insert(it.key(), it.value());
    if (SQLiteManager* s = db())
        s->setUserKeys(userId, ordered, dataToHash);
}

void SqliteMessagingStore::saveSigningKey(quint32 userId, const QByteArray& key, const QByteArray& signature)
{
    if (SQLiteManager* s = db())
        s->saveSigningKey(userId, key, signature);
}

QMap<quint32, QString> SqliteMessagingStore::getContactsKeyHashes()
{
    SQLiteManager* s = db();
    return s ? s->getContactsKeyHashes() : QMap<quint32, QString>();
}

void SqliteMessagingStore::reserveKeyHashes(int count)
{
    // The count goes on unchecked, zero and negative values included.
    if (SQLiteManager* s = db())
        s->reserveKeyHashes(count);
}

void SqliteMessagingStore::removeFromConstatsKeyHashes(const QList<quint32>& ids)
{
    if (SQLiteManager* s = db())
        s->removeFromConstatsKeyHashes(ids);
}

void SqliteMessagingStore::startHashCalculation()
{
    if (SQLiteManager* s = db())
        s->startHashCalculation();
}

// Zero is also the answer without the service, so it does not prove that the chat has had no
// event.
quint64 SqliteMessagingStore::getLastMessagesEventId(quint32 chatId)
{
    SQLiteManager* s = db();
    return s ? s->getLastMessagesEventId(chatId) : 0;
}

void SqliteMessagingStore::addChat(QSharedPointer<Chat> chat)
{
    if (SQLiteManager* s = db())
        s->addChat(chat);
}

void SqliteMessagingStore::deleteChat(quint32 chatId)
{
    if (SQLiteManager* s = db())
        s->deleteChat(chatId);
}

QList<quint64> SqliteMessagingStore::getUndeliveredIds(quint32 chatId)
{
    SQLiteManager* s = db();
    return s ? s->getUndeliveredIds(chatId) : QList<quint64>();
}

QList<QSharedPointer<Message>> SqliteMessagingStore::getNonSendingHistory(quint32 chatId)
{
    SQLiteManager* s = db();
    return s ? s->getNonSendingHistory(chatId) : QList<QSharedPointer<Message>>();
}

// Begin and end each look up the service for themselves. It has to exist across the whole pair, or
// only one of the two reaches it.
void SqliteMessagingStore::beginTransaction()
{
    if (SQLiteManager* s = db())
        s->beginTransaction();
}

void SqliteMessagingStore::endTransaction()
{
    if (SQLiteManager* s = db())
        s->endTransaction();
}

Message* SqliteMessagingStore::createNewMessage(quint32 chatId, const QByteArray& text, qint64 date, int status,
                                                quint64 serverId, quint32 lifetime, quint32 fromId, bool edited,
                                                bool verified)
{
    // The constants fill parameters that this interface does not offer: 0.0f after the lifetime,
    // an empty string and false after the sender, and false at the end. The flags stand side by
    // side, so edited and verified could be swapped without a compile error. The result is null
    // without the service.
    SQLiteManager* s = db();
    return s ? s->createNewMessage(chatId, text, date, status, serverId, lifetime, 0.0f, fromId, QString(), false,
                                   edited, verified, false)
             : nullptr;
}

// Both ids have the same type, so the compiler does not notice when they are swapped.
void SqliteMessagingStore::setMessageServerId(quint64 localId, quint64 serverId)
{
    if (SQLiteManager* s = db())
        s->setMessageServerId(localId, serverId);
}

bool SqliteMessagingStore::updateMessageStatus(quint64 serverId, Message::Status status)
{
    SQLiteManager* s = db();
    // False means either that the service is missing or that it answered false; the left side
    // keeps a null pointer from being called.
    return s && s->updateMessageStatus(serverId, status);
}

// Unlike the variant by server id, this one reports no result.
void SqliteMessagingStore::updateMessageStatusByLocalId(quint64 localId, Message::Status status)
{
    if (SQLiteManager* s = db())
        s->updateMessageStatusByLocalId(localId, status);
}

void SqliteMessagingStore::updateMessageLifetime(quint64 serverId, quint32 lifetime)
{
    if (SQLiteManager* s = db())
        s->updateMessageLifetime(serverId, lifetime);
}

void SqliteMessagingStore::updateMessageText(quint64 serverId, const QByteArray& text)
{
    if (SQLiteManager* s = db())
        s->updateMessageText(serverId, text);
}

quint32 SqliteMessagingStore::messageSender(quint64 serverId)
{
    SQLiteManager* s = db();
    return s ? s->getMessageSender(serverId) : 0;
}

// Local and server ids share one type, so taking the wrong one of these two removal calls still
// compiles.
void SqliteMessagingStore::removeMessageByLocalId(quint64 localId)
{
    if (SQLiteManager* s = db())
        s->removeMessageByLocalId(localId);
}

void SqliteMessagingStore::removeMessageByServerId(quint64 serverId)
{
    if (SQLiteManager* s = db())
        s->removeMessageByServerId(serverId);
}

void SqliteMessagingStore::deleteHistory(quint32 chatId, quint64 upToId)
{
    if (SQLiteManager* s = db())
        s->deleteHistory(chatId, upToId);
}

// The new id is not compared with the stored one here; a lower value is passed on as well.
void SqliteMessagingStore::updateLastMessagesEventId(quint32 chatId, quint64 eventId)
{
    if (SQLiteManager* s = db())
        s->updateLastMessagesEventId(chatId, eventId);
}
