#pragma once

#include "core/SecureBuffer.h"
#include "core/Singleton.h"
#include "model/Chat.h"
#include "model/Message.h"
#include "model/MessageData.h"
#include "model/MsgGap.h"
#include "model/User.h"
#include "storage/account/AccountSecrets.h"
#include "storage/account/AccountStickerConfig.h"
#include "storage/account/SessionKeyFile.h"
#include "storage/cache/ImageCacheTable.h"
#include "storage/chats/ChatTable.h"
#include "storage/contacts/ContactTable.h"
#include "storage/database/Database.h"
#include "storage/debuglog/DebugLog.h"
#include "storage/export/HistoryExport.h"
#include "storage/gaps/HistoryGaps.h"
#include "storage/history/HistoryQueries.h"
#include "storage/messages/MessageTable.h"
#include "storage/messages/MessageTableStore.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

class DeviceKeyHashes;
class QTimer;
typedef struct evp_pkey_st EVP_PKEY;

// The storage service: the front of the account database on the worker
// thread. It owns the Database and its tables and keeps the slots that other
// threads invoke by name; each call forwards to the table that does the work.
// Services that need storage take the tables (messages(), chats(), ...)
// rather than calling through here.
class SQLiteManager : public QObject, public Singleton<SQLiteManager>
{
    Q_OBJECT
    friend class Singleton<SQLiteManager>;

public:
    ~SQLiteManager() override;

    // --- the tables (live as long as the service, used on its thread) ---
    Database& database() { return m_db; }
    SessionKeyFile& sessionKeyFile() { return m_session; }
    AccountSecrets& account() { return m_account; }
    MessageTable& messages() { return m_messages; }
    ChatTable& chats() { return m_chats; }
    ContactTable& contacts() { return m_contacts; }
    HistoryGaps& gaps() { return m_gaps; }
    HistoryQueries& history() { return m_history; }
    DebugLog& debugLog() { return m_debugLog; }
    // The model's store calls on the messages and gaps tables.
    MessageStore& modelStore() { return m_modelStore; }
    // The sticker manager's configuration, in the account's row.
    StickerConfigStore& stickerConfigStore() { return m_stickerConfig; }

    bool isDatabaseOpen() const { return m_db.isOpen(); }

    // --- session-key file "session" (secrets stay in wiped buffers) ---
    void saveSessionPass(const SecureBuffer& key) { m_session.save(key); }
    SecureBuffer getSessionPass() { return m_session.load(); }

    // --- the account's own keys ---
    EVP_PKEY* getKeys() { return m_account.rsaKey(); }
    void saveKeys(EVP_PKEY* rsa) { m_account.saveRsaKey(rsa); }
    SecureBuffer getEd25519Private() { return m_account.ed25519Private(); }
    void saveEd25519Private(const SecureBuffer& key) { m_account.saveEd25519Private(key); }

public slots:
    void init();
    void setGuid(const QByteArray& guid) { m_session.setGuid(guid); }
    QByteArray getGuid() { return m_session.guid(); }
    // Opens (creating or upgrading when needed) the database keyed with the
    // 32 bytes at home_key, which are wiped after a successful open.
    bool initDatabase(const QString& name, char* home_key, bool& newDatabase);
    void close();
    QString getErrorString() { return m_db.errorString(); }
    // For callers on other threads, which cannot hold a Database::Transaction:
    // each begin opens one, each end commits the latest still open (false:
    // nothing of it is stored). An inner pair joins the outer one.
    void beginTransaction();
    bool endTransaction();
    QString getCurrentLogin() { return m_db.currentLogin(); }

    void closeSession();

    QString getEd25519Public() { return m_account.ed25519Public(); }
    void saveEd25519Public(const QString& key) { m_account.saveEd25519Public(key); }
    void saveAccount(const QString& login, quint32 userId, quint32 deviceId)
    {
        m_account.saveAccount(login, userId, deviceId);
    }
    QString getMyLogin() { return m_account.login(); }
    quint32 getMyId() { return m_account.userId(); }
    quint32 getMyDeviceId() { return m_account.deviceId(); }
    QByteArray getStrickerConfig() { return m_account.stickerConfig(); }
    void saveStickerConfig(const QByteArray& config) { m_account.saveStickerConfig(config); }

    // --- messages (MessageTable) ---
    // Stores a row and returns its message (no parent, owned by the caller);
    // null when the insert failed or when onlyAdd asks for the row alone.
    Message* createNewMessage(qint64 chatId, const QByteArray& text = QByteArray(), qint64 date = 0,
                              int status = 0, quint64 serverId = 0, quint32 deathTime = 0,
                              float fileProgress = 0.0f, qint64 fromId = -1,
                              const QString& filepath = QString(), bool system = false,
                              bool edited = false, bool verified = false, bool onlyAdd = false)
    {
        const NewMessage row{chatId, text, date, status, serverId, deathTime, fileProgress, fromId, filepath,
                             system, edited, verified};
        if (onlyAdd) {
            m_messages.insert(row);
            return nullptr;
        }
        return m_modelStore.createNewMessage(row);
    }
    bool writeMessageData(const MessageData& data) { return m_messages.store(data); }
    quint64 updateMessageId(quint64 localId) { return m_messages.moveToNewId(localId); }
    void updateAutoincrementValue(quint64 value) { m_messages.setAutoincrement(value); }
    void setMessageServerId(quint64 localId, quint64 serverId) { m_messages.setServerId(localId, serverId); }
    bool updateMessageStatus(quint64 serverId, Message::Status status)
    {
        return m_messages.setStatus(serverId, status);
    }
    void updateMessageStatusByLocalId(quint64 localId, Message::Status status)
    {
        m_messages.setStatusByLocalId(localId, status);
    }
    void updateMessageLifetime(quint64 serverId, quint32 lifetime) { m_messages.setLifetime(serverId, lifetime); }
    void updateMessageText(quint64 serverId, const QByteArray& text) { m_messages.setText(serverId, text); }
    void updateEdited(quint64 serverId) { m_messages.markEdited(serverId); }
    void updateMessageFileData(quint64 localId, float progress, QString path, QByteArray lastiv,
                               qint64 transferredBytes, QString error = QString())
    {
        m_messages.setFileData(localId, progress, path, lastiv, transferredBytes, error);
    }
    void removeMessageByLocalId(quint64 localId) { m_messages.removeByLocalId(localId); }
    void removeMessageByServerId(quint64 serverId) { m_messages.removeByServerId(serverId); }
    void deleteMessage(quint64 localId) { m_messages.markDeleted(localId); }
    // Count 0: drops the chat's unsent uploads; any other count does nothing.
    void clearNonSending(quint32 chatId, int count = 0);
    bool deleteHistory(quint32 chatId, quint64 serverId) { return m_messages.deleteHistory(chatId, serverId); }

    // --- history reads (chat id 0: every chat) ---
    QSharedPointer<Message> getLastMessage(quint32 chatId) { return m_messages.last(chatId); }
    quint64 getMaxServerId(quint32 chatId) { return m_messages.maxServerId(chatId); }
    // The same, as an invalid value when the read fails (a closed or broken database).
    QVariant readMaxServerId(quint32 chatId)
    {
        const std::optional<quint64> id = m_messages.readMaxServerId(chatId);
        return id ? QVariant::fromValue(*id) : QVariant();
    }
    qint64 getMinId(quint32 chatId) { return m_messages.minServerId(chatId); }
    QList<QSharedPointer<Message>> getNonSendingHistory(quint32 chatId) { return m_messages.unsent(chatId); }
    QList<quint64> getUndeliveredIds(quint32 chatId) { return m_messages.undeliveredIds(chatId); }
    quint32 getMessageSender(quint64 serverId) { return m_messages.sender(serverId); }
    QList<QSharedPointer<Message>> getHistory(quint32 chatId, quint64 msgId, bool above, int limit = 0)
    {
        return m_history.historyPage(chatId, msgId, above, limit);
    }
    qint64 getMaxDate(quint32 chatId) { return m_history.maxDate(chatId); }
    qint64 getIdByLimit(quint32 chatId, quint64 msgId, int limit) { return qint64(m_history.idByLimit(chatId, msgId, limit)); }
    qint64 getIdByDate(quint32 chatId, qint64 date) { return qint64(m_history.idByDate(chatId, date)); }
    quint32 getFromIdByMessageId(quint64 serverId) { return m_messages.sender(serverId); }
    qint64 localMessagesCount(quint64 minId, quint64 maxId) { return m_history.countInRange(minId, maxId); }
    quint64 search(quint32 chatId, quint64 upperBound, quint64 stopId, QByteArray text)
    {
        return m_history.search(chatId, upperBound, stopId, text);
    }
    QStringList getFilePaths(int limit) { return m_history.filePaths(limit); }

    // --- history gaps (HistoryGaps) ---
    void addGaps(qint64 chatId, qint64 startId, qint64 stopId) { m_gaps.add(chatId, startId, stopId); }
    QList<MsgGap> getGaps(quint32 chatId, quint64 newId, quint64 oldId)
    {
        return m_gaps.inRange(chatId, newId, oldId);
    }
    void removeGaps(quint32 chatId, quint64 startId, quint64 stopId) { m_gaps.remove(chatId, startId, stopId); }

    // --- chats (ChatTable) ---
    void addChat(QSharedPointer<Chat> chat) { m_chats.add(chat); }
    void deleteChat(quint32 chatId) { m_chats.remove(chatId); }
    bool isChatMuted(quint32 chatId) { return m_chats.isMuted(chatId); }
    void updateChatMute(quint32 chatId, bool mute) { m_chats.setMuted(chatId, mute); }
    void updateLastMessagesEventId(quint32 chatId, quint64 id) { m_chats.setLastMessagesEventId(chatId, id); }
    quint64 getLastMessagesEventId(quint32 chatId) { return m_chats.lastMessagesEventId(chatId); }
    void syncMinId(quint32 chatId) { m_chats.syncMinId(chatId); }
    qint64 getMinSyncedId(quint32 chatId) { return m_chats.minSyncedId(chatId); }

    // --- contacts and their devices (ContactTable) ---
    void saveSigningKey(quint32 userId, const QByteArray& key, const QByteArray& signature)
    {
        m_contacts.saveSigningKey(userId, key, signature);
    }
    QMap<quint32, QPair<QByteArray, QByteArray>> getSigningKeys() { return m_contacts.signingKeys(); }
    QMap<quint32, QString> getContactsKeyHashes() { return m_contacts.keyHashes(); }
    void removeFromConstatsKeyHashes(const QList<quint32>& ids) { m_contacts.removeUsers(ids); }
    // The contact list is not read back from storage yet.
    QMap<quint32, QSharedPointer<User>> getUsers() { return {}; }
    void setUserKeys(quint32 userId, const QMap<quint32, QString>& keys, const QByteArray& dataToHash)
    {
        m_contacts.setDeviceKeys(userId, keys, dataToHash);
    }
    QMap<quint32, QString> getUserKeys(quint32 userId) { return m_contacts.deviceKeys(userId); }

    // --- hashes of the contacts' device keys (DeviceKeyHashes) ---
    void reserveKeyHashes(int count) { m_contacts.reserveKeyHashes(count); }
    // Hashes what setUserKeys queued, after stopping a run that is still going.
    void startHashCalculation() { m_contacts.startKeyHashes(); }
    void addUserKeyHash(uint userId, QString hash);
    // Writes the collected hashes into the users table (dropped while closed).
    void saveUserKeyHashes();

    // --- converted pictures of conversations (ImageCacheTable) ---
    void saveImage(QString imageHash, QString imageData) { m_imageCache.save(imageHash, imageData); }
    QString getImageData(QString imageHash) { return m_imageCache.data(imageHash); }
    void updateMessageImageCache(quint64 localId, QString imageHash, int number = 0)
    {
        m_imageCache.link(localId, imageHash, number);
    }
    void removeOldImageCache() { m_imageCache.removeOld(); }
    void writeDebugLog(const QByteArray& line) { m_debugLog.write(line); }
    // The whole debug log, oldest line first; the table is emptied.
    QByteArray takeDebugLog() { return m_debugLog.take(); }
    // The password is a new[] buffer of password_len bytes; the slot wipes
    // and frees it.
    void exportHistory(const QString& filepath, char* password, int password_len);
    void importHistory(const QString& filepath, char* password, int password_len);

signals:
    void exportFinished(int count, QString error);
    void importFinished(int totalCount, int count, QString error);

private:
    SQLiteManager();

    Database m_db;
    SessionKeyFile m_session;
    AccountSecrets m_account{m_db};
    AccountStickerConfig m_stickerConfig{m_account, this};
    MessageTable m_messages{m_db};
    ChatTable m_chats{m_db};
    HistoryGaps m_gaps{m_db};
    HistoryQueries m_history{m_db};
    MessageTableStore m_modelStore{m_messages, m_gaps, this};
    ImageCacheTable m_imageCache{m_db};
    DebugLog m_debugLog{m_db};
    HistoryExport m_export{m_db, m_messages};
    DeviceKeyHashes* m_hashes = nullptr;
    ContactTable m_contacts{m_db};
    QTimer* m_cleanupTimer = nullptr;
    std::vector<std::unique_ptr<Database::Transaction>> m_openTransactions;
};
