#pragma once

#include "model/Message.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QString>

class Chat;

// The storage operations that the contact, key and message handlers of the
// protocol client use. The storage service provides them; tests put a fake
// in its place.
class MessagingStore
{
public:
    virtual ~MessagingStore() = default;

    // --- contacts and their keys ---
    virtual QHash<quint32, QString> getUserKeys(quint32 userId) = 0;
    virtual void setUserKeys(quint32 userId, const QHash<quint32, QString>& keys, const QByteArray& dataToHash) = 0;
    virtual void saveSigningKey(quint32 userId, const QByteArray& key, const QByteArray& signature) = 0;

    // --- contact list ---
    // User id -> device-key hash, stored users with a hash only.
    virtual QMap<quint32, QString> getContactsKeyHashes() = 0;
    virtual void reserveKeyHashes(int count) = 0;
    virtual void removeFromConstatsKeyHashes(const QList<quint32>& ids) = 0;
    virtual void startHashCalculation() = 0;
    virtual quint64 getLastMessagesEventId(quint32 chatId) = 0;
    virtual void addChat(QSharedPointer<Chat> chat) = 0;
    // The chat and its messages leave storage.
    virtual void deleteChat(quint32 chatId) = 0;
    // Received messages never acknowledged, and own messages left Sending (oldest first).
    virtual QList<quint64> getUndeliveredIds(quint32 chatId) = 0;
    virtual QList<QSharedPointer<Message>> getNonSendingHistory(quint32 chatId) = 0;

    // --- messages ---
    virtual void beginTransaction() = 0;
    virtual void endTransaction() = 0;
    // A new row and its message (no parent, owned by the caller), or null.
    virtual Message* createNewMessage(quint32 chatId, const QByteArray& text, qint64 date, int status,
                                      quint64 serverId, quint32 lifetime, quint32 fromId, bool edited,
                                      bool verified) = 0;
    virtual void setMessageServerId(quint64 localId, quint64 serverId) = 0;
    // True when a row changed (Read and Deleted rows keep their status).
    virtual bool updateMessageStatus(quint64 serverId, Message::Status status) = 0;
    virtual void updateMessageStatusByLocalId(quint64 localId, Message::Status status) = 0;
    virtual void updateMessageLifetime(quint64 serverId, quint32 lifetime) = 0;
    // The new text of an edited message; the row is marked edited.
    virtual void updateMessageText(quint64 serverId, const QByteArray& text) = 0;
    // The sender of a stored message, 0 when the message is not stored.
    virtual quint32 messageSender(quint64 serverId) = 0;
    virtual void removeMessageByLocalId(quint64 localId) = 0;
    virtual void removeMessageByServerId(quint64 serverId) = 0;
    virtual void deleteHistory(quint32 chatId, quint64 upToId) = 0;
    virtual void updateLastMessagesEventId(quint32 chatId, quint64 eventId) = 0;
};
