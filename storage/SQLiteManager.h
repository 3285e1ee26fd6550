#pragma once

#include "core/SecureBuffer.h"
#include "core/Singleton.h"

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QObject>
#include <QSqlDatabase>
#include <QString>

class QSqlQuery;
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
class SQLiteManager : public QObject, public Singleton<SQLiteManager>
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

    // The next local message id comes after `value` (the messages counter).
    void updateAutoincrementValue(quint64 value);

    // Stored signing keys: raw 32-byte key and raw trust signature per user.
    void saveSigningKey(quint32 userId, const QByteArray& key, const QByteArray& signature);
    QHash<quint32, QPair<QByteArray, QByteArray>> getSigningKeys();
    // A user's device keys: device id -> PEM text; empty when none or on failure.
    QHash<quint32, QString> getUserKeys(quint32 userId);

    // Gives a message row a new local id above every other; 0 on failure.
    quint64 updateMessageId(quint64 localId);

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

    // Runs one statement with its values bound in order; logs a failure.
    bool run(QSqlQuery& query, const QString& sql, const QVariantList& values = {});
    template <typename T>
    T selectValue(const QString& sql, T fallback);

    QSqlDatabase m_db;
    QByteArray m_guid;
    QString m_errorString;
    QTimer* m_cleanupTimer = nullptr;
    int m_transactionDepth = 0;
};
