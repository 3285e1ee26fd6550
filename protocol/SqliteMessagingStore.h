/*
 * Declares a messaging store that has no data members: its public methods override the interface,
 * and the private db supplies the storage service for one call at a time.
 */
#pragma once

#include "protocol/MessagingStore.h"

// The name is enough here, as only a pointer to it is declared; the full header is needed just
// where the methods are defined.
class SQLiteManager;

// MessagingStore on the storage service (direct calls in the worker thread).
// Without the storage service every call does nothing and reads are empty.
class SqliteMessagingStore : public MessagingStore
{
public:
    QHash<quint32, QString> getUserKeys(quint32 userId) override;
    void setUserKeys(quint32 userId, const QHash<quint32, QString>& keys, const QByteArray& dataToHash) override;
    void saveSigningKey(quint32 userId, const QByteArray& key, const QByteArray& signature) override;
    // An ordered map, while getUserKeys gives a hash; an override has to keep the return type of
    // the interface.
    QMap<quint32, QString> getContactsKeyHashes() override;
    void reserveKeyHashes(int count) override;
    void removeFromConstatsKeyHashes(const QList<quint32>& ids) override;
    void startHashCalculation() override;
    quint64 getLastMessagesEventId(quint32 chatId) override;
    void addChat(QSharedPointer<Chat> chat) override;
    void deleteChat(quint32 chatId) override;
    QList<quint64> getUndeliveredIds(quint32 chatId) override;
    QList<QSharedPointer<Message>> getNonSendingHistory(quint32 chatId) override;
    // No count of open transactions is kept in this class, so pairing the two calls is up to the
    // caller.
    void beginTransaction() override;
    void endTransaction() override;
    // May be null, so test the result before use.
    Message* createNewMessage(quint32 chatId, const QByteArray& text, qint64 date, int status, quint64 serverId,
                              quint32 lifetime, quint32 fromId, bool edited, bool verified) override;
    void setMessageServerId(quint64 localId, quint64 serverId) override;
    bool updateMessageStatus(quint64 serverId, Message::Status status) override;
    void updateMessageStatusByLocalId(quint64 localId, Message::Status status) override;
    void updateMessageLifetime(quint64 serverId, quint32 lifetime) override;
    void updateMessageText(quint64 serverId, const QByteArray& text) override;
    // Gives 0 without the storage service, so 0 must not be taken for a user.
    quint32 messageSender(quint64 serverId) override;
    void removeMessageByLocalId(quint64 localId) override;
    void removeMessageByServerId(quint64 serverId) override;
    void deleteHistory(quint32 chatId, quint64 upToId) override;
    void updateLastMessagesEventId(quint32 chatId, quint64 eventId) override;

private:
    // Null while the service does not exist. Use the pointer within the current call and do not
    // store it.
    static SQLiteManager* db();
};
