#pragma once

#include "core/SecureBuffer.h"
#include "core/Singleton.h"
#include "model/Chat.h"
#include "model/Message.h"
#include "model/MessageData.h"
#include "model/MessageStore.h"
#include "model/MsgGap.h"
#include "model/User.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSharedPointer>
#include <QSqlDatabase>
#include <QString>

class KeyHashCalculator;
class QSqlQuery;
class QThread;
class QTimer;
typedef struct evp_pkey_st EVP_PKEY;

// The storage service: owns the connection to the encrypted account database
// ("db/<16 hex digits>.sqlite" in the program folder), opens, upgrades and
// closes it, keeps the session-key file and the account's own keys. Lives on
// the worker thread; other threads reach it through queued calls by slot name.
//
// Operations never fail loudly: a failed statement writes one debug line and
// the getters return an empty value. Only the open reports failure
// (initDatabase false and getErrorString). Every value is a bound parameter.
class SQLiteManager : public QObject, public MessageStore, public Singleton<SQLiteManager>
{
    Q_OBJECT
    friend class Singleton<SQLiteManager>;

public:
    ~SQLiteManager() override;

    bool isDatabaseOpen() const { return m_db.isOpen(); }

    // --- session-key file "session" (secrets stay in wiped buffers) ---
    // Saves a 32-byte session key; any other length changes nothing.
    void saveSessionPass(const SecureBuffer& key);
    // The cached session key as 64 lower-case hex digits, or empty.
    SecureBuffer getSessionPass();

    // --- the account's own keys ---
    // The device's RSA private key, or null; the caller frees it (EVP_PKEY_free).
    EVP_PKEY* getKeys();
    // Stores an RSA private key as PKCS#1 PEM text; null does nothing.
    void saveKeys(EVP_PKEY* rsa);
    // The 64-byte Ed25519 secret key, or an empty buffer.
    SecureBuffer getEd25519Private();
    void saveEd25519Private(const SecureBuffer& key);

public slots:
    void init();
    void setGuid(const QByteArray& guid);
    QByteArray getGuid();
    // Opens (creating or upgrading when needed) the database keyed with the
    // 32 bytes at home_key, which are wiped after a successful open.
    bool initDatabase(const QString& name, char* home_key, bool& newDatabase);
    void close();
    QString getErrorString();
    // Transactions nest: an inner pair becomes a savepoint of the outer one.
    void beginTransaction();
    void endTransaction();
    QString getCurrentLogin();

    void closeSession();

    QString getEd25519Public();
    void saveEd25519Public(const QString& key);
    void saveAccount(const QString& login, quint32 userId, quint32 deviceId);
    QString getMyLogin();
    quint32 getMyId();
    quint32 getMyDeviceId();
    QByteArray getStrickerConfig();
    void saveStickerConfig(const QByteArray& config);

    // --- messages ---
    // Stores a row and returns its message (no parent, owned by the caller);
    // null when the insert failed or when onlyAdd asks for the row alone.
    Message* createNewMessage(qint64 chatId, const QByteArray& text = QByteArray(), qint64 date = 0,
                              int status = 0, quint64 serverId = 0, quint32 deathTime = 0,
                              float fileProgress = 0.0f, qint64 fromId = -1,
                              const QString& filepath = QString(), bool system = false,
                              bool edited = false, bool verified = false, bool onlyAdd = false) override;
    // Stores one decrypted history message; false for chat id 0 or a failed insert.
    bool writeMessageData(const MessageData& data);
    // Gives a message row a new local id above every other; 0 on failure.
    quint64 updateMessageId(quint64 localId) override;
    void updateAutoincrementValue(quint64 value);
    // The server's id for a sent message; the row becomes Sent unless it is Read or Deleted.
    void setMessageServerId(quint64 localId, quint64 serverId);
    // A Read row changes only to Deleted and a Deleted row never changes;
    // true when a row changed.
    bool updateMessageStatus(quint64 serverId, Message::Status status);
    void updateMessageStatusByLocalId(quint64 localId, Message::Status status);
    void updateMessageLifetime(quint64 serverId, quint32 lifetime);
    // The new text of an edited message; the row is marked edited.
    void updateMessageText(quint64 serverId, const QByteArray& text);
    void updateEdited(quint64 serverId);
    void updateMessageFileData(quint64 localId, float progress, QString path, QByteArray lastiv,
                               qint64 transferredBytes, QString error = QString());
    void removeMessageByLocalId(quint64 localId);
    void removeMessageByServerId(quint64 serverId);
    // Keeps the row as a tombstone: status Deleted, texts emptied.
    void deleteMessage(quint64 localId);
    // Count 0: drops the chat's unsent uploads; any other count does nothing.
    void clearNonSending(quint32 chatId, int count = 0);
    // Drops every gap of the chat and its messages up to serverId.
    void deleteHistory(quint32 chatId, quint64 serverId);

    // --- history reads (chat id 0: every chat) ---
    QSharedPointer<Message> getLastMessage(quint32 chatId) override;
    quint64 getMaxServerId(quint32 chatId);
    qint64 getMinId(quint32 chatId);
    // Own messages left Sending, oldest first (chat id 0: every chat).
    QList<QSharedPointer<Message>> getNonSendingHistory(quint32 chatId);
    // Server ids of received messages whose delivery was never reported (status Sent).
    QList<quint64> getUndeliveredIds(quint32 chatId);
    // The sender of a stored message, 0 when there is none.
    quint32 getMessageSender(quint64 serverId);

    // --- history gaps ---
    void addGaps(qint64 chatId, qint64 startId, qint64 stopId);
    QList<MsgGap> getGaps(quint32 chatId, quint64 newId, quint64 oldId) override;
    // Cuts [startId, stopId] out of the chat's gaps.
    void removeGaps(quint32 chatId, quint64 startId, quint64 stopId);

    // --- chats ---
    void addChat(QSharedPointer<Chat> chat);
    // Removes the chat and its messages.
    void deleteChat(quint32 chatId);
    bool isChatMuted(quint32 chatId);
    void updateChatMute(quint32 chatId, bool mute);
    void updateLastMessagesEventId(quint32 chatId, quint64 id);
    quint64 getLastMessagesEventId(quint32 chatId);
    // Records the chat's smallest stored server id as synchronised.
    void syncMinId(quint32 chatId);
    qint64 getMinSyncedId(quint32 chatId);

    // --- contacts ---
    void saveSigningKey(quint32 userId, const QByteArray& key, const QByteArray& signature);
    // User id -> (signing key, trust signature).
    QMap<quint32, QPair<QByteArray, QByteArray>> getSigningKeys();
    QMap<quint32, QString> getContactsKeyHashes();
    void removeFromConstatsKeyHashes(const QList<quint32>& ids);
    QMap<quint32, QSharedPointer<User>> getUsers();

    // --- contacts' devices ---
    // Replaces the user's device rows and queues dataToHash for the key hashes.
    void setUserKeys(quint32 userId, const QMap<quint32, QString>& keys, const QByteArray& dataToHash);
    QMap<quint32, QString> getUserKeys(quint32 userId);

    // --- hashes of the contacts' device keys ---
    void reserveKeyHashes(int count);
    // Hashes what setUserKeys queued, after stopping a run that is still going.
    void startHashCalculation();
    void addUserKeyHash(uint userId, QString hash);
    // Writes the collected hashes into the users table (dropped while closed).
    void saveUserKeyHashes();

    void removeOldImageCache();
    void writeDebugLog(const QByteArray& line);
    void exportHistory(const QString& filepath, const QString& password);
    void importHistory(const QString& filepath, const QString& password);

signals:
    void exportFinished(int count, QString error);
    void importFinished(int totalCount, int count, QString error);

private:
    SQLiteManager();

    // The program folder (appDir), the base of "db" and "session".
    QString programFolder() const;
    QString dbFolder() const;
    QString sessionFilePath() const;
    bool applyVersionStep(int version, const QString& baseName, const QString& login,
                          char* homeKey, bool& newDatabase);
    bool recreateLegacyDatabase(const QString& baseName, const QString& login, char* homeKey,
                                bool& newDatabase);
    SecureBuffer extractOldKey(const QString& login);
    void runUpgradeStatements();
    void createMissingTables();
    bool writeSessionFile(const QByteArray& content);

    struct NewMessageRow;
    struct MessageColumns;
    // Inserts a message row; its local id, or 0 when the insert failed.
    quint64 insertMessage(NewMessageRow& row);
    // The message of one result row, or null when it expired and was deleted.
    Message* loadMessage(const QSqlQuery& query, const MessageColumns& columns, quint32 chatId,
                         bool loadImages);
    // Sets the status of the rows that match the condition (bound to key),
    // keeping Read (except for Deleted) and Deleted; the number of rows changed.
    int changeStatus(const QString& condition, quint64 key, Message::Status status);
    // Runs one statement on a fresh query; logs a failure.
    bool execute(const QString& sql, const QVariantList& values = {});

    // Runs one statement with its values bound in order; logs a failure.
    bool run(QSqlQuery& query, const QString& sql, const QVariantList& values = {});
    template <typename T>
    T selectValue(const QString& sql, T fallback);

    QSqlDatabase m_db;
    QByteArray m_guid;
    QString m_errorString;
    QTimer* m_cleanupTimer = nullptr;
    int m_transactionDepth = 0;
    KeyHashCalculator* m_calculator = nullptr;
    QThread* m_hashThread = nullptr;
    QMap<quint32, QString> m_keyHashes;
};
