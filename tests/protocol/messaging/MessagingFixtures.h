#pragma once

#include "core/OpenSslPtr.h"
#include "core/SecureBuffer.h"
#include "model/Chat.h"
#include "model/Message.h"
#include "model/MessageStore.h"
#include "protocol/MessagingStore.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

// One account with one device, keys made for the test: an Ed25519 key pair
// and an RSA-4096 device key whose PEM text is signed with the Ed25519 key.
struct TestAccount
{
    quint32 userId = 0;
    quint32 deviceId = 0;
    SecureBuffer secret;   // 64-byte Ed25519 secret key
    QString signingKey;    // hex public key
    EvpPkeyPtr rsa;
    QString pem;
    QString pemSignature;  // Base64

    // RSA keys are expensive: one per device id and run, shared.
    static TestAccount make(quint32 userId, quint32 deviceId);
    QString sign(const QByteArray& message) const;
    // The wrapped (Base64) copy of a 32-byte key for this device.
    QString wrap(const SecureBuffer& key) const;
    // A participant record of this account ("public_keys" with its device).
    QJsonObject record() const;
    // Makes this account the own account of the User statics.
    void becomeMe() const;
};

// A message object as the server pushes it, from `from` to the device `to`.
QJsonObject pushedMessage(const TestAccount& from, const TestAccount& to, quint32 chatId, quint64 serverId,
                          const QByteArray& plaintext, const SecureBuffer& chatKey);

// Collects log lines while alive.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    int count(const QString& needle) const;
};

// Storage in memory for the messaging handlers and the chat model.
class FakeMessagingStore : public QObject, public MessagingStore, public MessageStore
{
    Q_OBJECT
public:
    FakeMessagingStore();
    ~FakeMessagingStore() override;

    struct Row
    {
        quint64 localId = 0;
        quint32 chatId = 0;
        QByteArray text;
        int status = 0;
        quint64 serverId = 0;
        quint32 fromId = 0;
        bool edited = false;
        bool verified = false;
    };
    QMap<quint64, Row> rows;   // by local id
    QHash<quint32, QHash<quint32, QString>> userKeys;
    QHash<quint32, QByteArray> hashInputs;
    QHash<quint32, QPair<QByteArray, QByteArray>> signingKeys;
    QMap<quint32, QString> keyHashes;
    QList<quint32> removedHashes;
    QList<quint32> storedChats;
    QList<quint32> deletedChats;
    quint64 nextId = 0;

    Row* byServerId(quint64 serverId);

    // MessagingStore
    QHash<quint32, QString> getUserKeys(quint32 userId) override { return userKeys.value(userId); }
    void setUserKeys(quint32 userId, const QHash<quint32, QString>& keys, const QByteArray& data) override;
    void saveSigningKey(quint32 userId, const QByteArray& key, const QByteArray& signature) override;
    QMap<quint32, QString> getContactsKeyHashes() override { return keyHashes; }
    void reserveKeyHashes(int) override {}
    void removeFromConstatsKeyHashes(const QList<quint32>& ids) override { removedHashes += ids; }
    void startHashCalculation() override {}
    quint64 getLastMessagesEventId(quint32) override { return 0; }
    void addChat(QSharedPointer<Chat> chat) override { storedChats.append(chat->getId()); }
    void deleteChat(quint32 chatId) override { deletedChats.append(chatId); }
    QList<quint64> getUndeliveredIds(quint32) override { return {}; }
    QList<QSharedPointer<Message>> getNonSendingHistory(quint32) override { return {}; }
    void beginTransaction() override {}
    void endTransaction() override {}
    Message* createNewMessage(quint32 chatId, const QByteArray& text, qint64 date, int status, quint64 serverId,
                              quint32 lifetime, quint32 fromId, bool edited, bool verified) override;
    void setMessageServerId(quint64 localId, quint64 serverId) override;
    bool updateMessageStatus(quint64 serverId, Message::Status status) override;
    void updateMessageLifetime(quint64, quint32) override {}
    void updateMessageText(quint64 serverId, const QByteArray& text) override;
    quint32 messageSender(quint64 serverId) override;
    void removeMessageByLocalId(quint64 localId) override { rows.remove(localId); }
    void removeMessageByServerId(quint64 serverId) override;
    void deleteHistory(quint32, quint64) override {}
    void updateLastMessagesEventId(quint32, quint64) override {}

    // MessageStore (the chat model)
    Message* createNewMessage(qint64 chatId, const QByteArray& text, qint64 date, int status, quint64 serverId,
                              quint32 deathTime, float fileProgress, qint64 fromId, const QString& filepath,
                              bool system, bool edited, bool verified, bool onlyAdd) override;
    quint64 updateMessageId(quint64) override { return ++nextId; }
    QSharedPointer<Message> getLastMessage(quint32) override { return {}; }
    QList<MsgGap> getGaps(quint32, quint64, quint64) override { return {}; }

public slots:
    // Also reached by name from the chat model.
    void updateMessageStatusByLocalId(quint64 localId, Message::Status status) override;
};
