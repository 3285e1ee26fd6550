#include "storage/SQLiteManager.h"

#include "core/AppDir.h"
#include "core/platform/DataProtection.h"
#include "storage/DatabaseSchema.h"
#include "storage/SqlCipherDriver.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

#include <openssl/bio.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <sodium.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

constexpr int kKeySize = 32;
constexpr int kIvSize = 16;
constexpr int kEd25519PrivateSize = 64;
constexpr qint64 kMinSessionFile = 48;
constexpr qint64 kMaxSessionFile = 1024;
constexpr int kCleanupIntervalMs = 86400000;
constexpr int kBusyResultCode = 5;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// Wipes the bytes of an array that holds a secret read from a query.
void wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty())
        sodium_memzero(bytes.data(), std::size_t(bytes.size()));
    bytes.clear();
}

// A secret read from a query as a wiped buffer; the query's copy is zeroed.
SecureBuffer takeSecret(const QVariant& value)
{
    QByteArray bytes = value.toByteArray();
    SecureBuffer out(bytes.constData(), std::size_t(bytes.size()));
    wipe(bytes);
    return out;
}

QVariant bytesOf(const SecureBuffer& buffer)
{
    return QByteArray::fromRawData(buffer.data(), int(buffer.size()));
}

// A login reduced to a plain file name inside the "db" folder.
QString safeFileName(const QString& name)
{
    QString out;
    for (const QChar c : name) {
        if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')
            || c == QLatin1Char('@') || c == QLatin1Char('.'))
            out += c;
    }
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    return out;
}

// AES-256-CBC without padding over whole blocks.
bool aesCbc(bool encrypt, const QByteArray& key, const unsigned char* iv,
            const unsigned char* in, int size, unsigned char* out)
{
    if (key.size() != kKeySize || size % 16 != 0)
        return false;
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    int finalLen = 0;
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    return ctx
        && EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, iv, encrypt ? 1 : 0) == 1
        && EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1
        && EVP_CipherUpdate(ctx.get(), out, &len, in, size) == 1
        && EVP_CipherFinal_ex(ctx.get(), out + len, &finalLen) == 1
        && len + finalLen == size;
}

int refusePassphrase(char*, int, int, void*)
{
    return 0;
}

} // namespace

SQLiteManager::SQLiteManager() = default;

SQLiteManager::~SQLiteManager()
{
    close();
    if (m_db.isValid()) {
        const QString name = m_db.connectionName();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
}

QString SQLiteManager::programFolder() const
{
    return appDir.isEmpty() ? QCoreApplication::applicationDirPath() : appDir;
}

QString SQLiteManager::dbFolder() const
{
    return programFolder() + QStringLiteral("/db");
}

QString SQLiteManager::sessionFilePath() const
{
    return programFolder() + QStringLiteral("/session");
}

bool SQLiteManager::run(QSqlQuery& query, const QString& sql, const QVariantList& values)
{
    bool ok = query.prepare(sql);
    if (ok) {
        for (const QVariant& v : values)
            query.addBindValue(v);
        ok = query.exec();
    }
    if (!ok)
        qDebug() << "SQLiteManager:" << query.lastError().text();
    return ok;
}

template <typename T>
T SQLiteManager::selectValue(const QString& sql, T fallback)
{
    QSqlQuery q(m_db);
    if (run(q, sql) && q.next())
        return q.value(0).value<T>();
    return fallback;
}

void SQLiteManager::init()
{
    if (m_cleanupTimer)
        return;
    m_cleanupTimer = new QTimer(this);
    m_cleanupTimer->setInterval(kCleanupIntervalMs);
    qDebug() << "Init databaseConnection" << QThread::currentThreadId();
    SqlCipherDriver::registerDriver();
    m_db = QSqlDatabase::addDatabase(QLatin1String(SqlCipherDriver::kDriverName));
    if (!QDir(dbFolder()).exists())
        QDir().mkpath(dbFolder());
    connect(m_cleanupTimer, &QTimer::timeout, this, &SQLiteManager::removeOldImageCache);
}

void SQLiteManager::setGuid(const QByteArray& guid)
{
    m_guid = guid;
}

QByteArray SQLiteManager::getGuid()
{
    return m_guid;
}

QString SQLiteManager::getErrorString()
{
    return m_errorString;
}

QString SQLiteManager::getCurrentLogin()
{
    QString path = m_db.databaseName();
    if (path.endsWith(QLatin1String(".sqlite")))
        path.chop(7);
    return path;
}

bool SQLiteManager::initDatabase(const QString& name, char* home_key, bool& newDatabase)
{
    if (m_db.isOpen())
        return true;
    if (!m_db.isValid() || !home_key) {
        m_errorString = QStringLiteral("Unknown database error");
        return false;
    }

    // The file is named after the key: first 8 bytes of its SHA-512, in hex.
    const QString baseName = QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromRawData(home_key, kKeySize),
                                 QCryptographicHash::Sha512).left(8).toHex());
    const QString path = dbFolder() + QLatin1Char('/') + baseName + QStringLiteral(".sqlite");
    const QString legacyName = safeFileName(name);
    if (!legacyName.isEmpty() && !QFileInfo::exists(path))
        QFile::rename(dbFolder() + QLatin1Char('/') + legacyName + QStringLiteral(".sqlite"), path);

    m_db.setDatabaseName(path);
    if (!m_db.open()) {
        m_errorString = m_db.lastError().text();
        qDebug() << m_errorString;
        return false;
    }

    // The key is the Base64 text of the 32 bytes, run through SQLCipher's key
    // derivation like "PRAGMA key = '<Base64>'", without becoming SQL text.
    SecureBuffer passphrase(sodium_base64_ENCODED_LEN(kKeySize, sodium_base64_VARIANT_ORIGINAL));
    sodium_bin2base64(passphrase.data(), passphrase.size(),
                      reinterpret_cast<const unsigned char*>(home_key), kKeySize,
                      sodium_base64_VARIANT_ORIGINAL);
    auto* driver = qobject_cast<SqlCipherDriver*>(m_db.driver());
    if (!driver || !driver->setKey(passphrase.data(), int(passphrase.size()) - 1)) {
        qDebug() << m_db.lastError().text();
        m_errorString = QStringLiteral("Unknown database error");
        close();
        return false;
    }
    passphrase.clear();

    {
        QSqlQuery q(m_db);
        if (run(q, QStringLiteral("PRAGMA cipher_version;")) && q.next())
            qDebug() << "main cipher version" << q.value(0).toString();
    }

    int version = -1;
    {
        QSqlQuery q(m_db);
        if (run(q, QStringLiteral("PRAGMA user_version")) && q.next())
            version = q.value(0).toInt();
    }
    if (!applyVersionStep(version, baseName, name, home_key, newDatabase))
        return false;

    // The first write: a wrong key or another process's lock shows here.
    QSqlQuery write(m_db);
    if (!write.exec(QStringLiteral("PRAGMA user_version = %1").arg(DatabaseSchema::kVersion))) {
        const QSqlError error = write.lastError();
        write.finish();
        close();
        qDebug() << "SQLite result code" << error.nativeErrorCode() << error.text();
        m_errorString = error.nativeErrorCode().toInt() == kBusyResultCode
            ? QStringLiteral("Local database currently in use")
            : error.databaseText();
        return false;
    }
    sodium_memzero(home_key, kKeySize);

    QSqlQuery lock(m_db);
    run(lock, QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
    createMissingTables();
    removeOldImageCache();
    if (m_cleanupTimer)
        m_cleanupTimer->start();
    return true;
}

bool SQLiteManager::applyVersionStep(int version, const QString& baseName, const QString& login,
                                     char* homeKey, bool& newDatabase)
{
    if (version >= 1 && version < DatabaseSchema::kFirstUpgradable)
        return recreateLegacyDatabase(baseName, login, homeKey, newDatabase);
    if (version >= DatabaseSchema::kFirstUpgradable && version < DatabaseSchema::kVersion)
        runUpgradeStatements();
    return true;
}

void SQLiteManager::runUpgradeStatements()
{
    // One transaction, so that an interrupted upgrade leaves the file as it was.
    m_db.transaction();
    const QStringList& steps = DatabaseSchema::upgradeStatements();
    bool gapsCopied = true;
    for (int i = 0; i < steps.size(); ++i) {
        if (i == DatabaseSchema::kGapsDropStep && !gapsCopied
            && m_db.tables().contains(QLatin1String("gaps"))) {
            // The rows did not reach the copy: keep the old table.
            QSqlQuery q(m_db);
            run(q, QStringLiteral("DROP TABLE gaps2"));
            i = DatabaseSchema::kGapsRenameStep;
            continue;
        }
        QSqlQuery q(m_db);
        const bool ok = run(q, steps.at(i));
        if (i == DatabaseSchema::kGapsCopyStep)
            gapsCopied = ok;
    }
    if (!m_db.commit())
        qDebug() << "SQLiteManager:" << m_db.lastError().text();
}

bool SQLiteManager::recreateLegacyDatabase(const QString& baseName, const QString& login,
                                           char* homeKey, bool& newDatabase)
{
    const SecureBuffer oldKey = extractOldKey(login.isEmpty() ? baseName : login);
    qDebug() << "extracted key size" << oldKey.size();
    const QString path = m_db.databaseName();
    close();

    const QString backup = dbFolder() + QLatin1Char('/') + baseName + QStringLiteral("(old - ")
        + QDateTime::currentDateTime().toString(QStringLiteral("yy-MM-dd hh-mm-ss"))
        + QStringLiteral(").sqlite");
    if (QFileInfo::exists(backup))
        QFile::remove(backup);
    if (!QFile::rename(path, backup)) {
        m_errorString = QStringLiteral("Can not move the old database file aside");
        qDebug() << m_errorString;
        return false;
    }
    if (!initDatabase(QString(), homeKey, newDatabase))
        return false;
    QSqlQuery q(m_db);
    run(q, QStringLiteral("UPDATE keys SET rsa_private_key = :key WHERE id = 0"), {bytesOf(oldKey)});
    return true;
}

SecureBuffer SQLiteManager::extractOldKey(const QString& login)
{
    qDebug() << "extractOldKey";
    QByteArray secret;
    SecureBuffer key;
    {
        QSqlQuery q(m_db);
        if (!run(q, QStringLiteral("SELECT iv,secret,CAST(key AS BLOB) FROM accounts "
                                   "WHERE account_name = :login"), {login}))
            return {};
        if (q.next()) {
            secret = q.value(1).toByteArray();
            key = takeSecret(q.value(2));
        } else {
            q.finish();
            QSqlQuery insert(m_db);
            run(insert, QStringLiteral("INSERT OR REPLACE INTO accounts (account_name) VALUES (:login)"),
                {login});
        }
    }
    qDebug() << "pk size:" << secret.size() << key.size();
    wipe(secret);
    if (key.isEmpty())
        return {};

    // Line ends become CR LF, then the text after the only "&" is the key.
    const char* begin = key.data();
    const char* end = begin + key.size();
    const bool hasCrLf = std::search(begin, end, "\r\n", "\r\n" + 2) != end;
    const std::size_t lineFeeds = hasCrLf ? 0 : std::size_t(std::count(begin, end, '\n'));
    SecureBuffer text(key.size() + lineFeeds);
    char* out = text.data();
    for (const char* c = begin; c != end; ++c) {
        if (*c == '\n' && !hasCrLf)
            *out++ = '\r';
        *out++ = *c;
    }
    const char* tBegin = text.data();
    const char* tEnd = tBegin + text.size();
    if (std::count(tBegin, tEnd, '&') != 1) {
        qDebug() << "split error";
        ERR_clear_error();
        return {};
    }
    const char* second = std::find(tBegin, tEnd, '&') + 1;
    return SecureBuffer(second, std::size_t(tEnd - second));
}

void SQLiteManager::createMissingTables()
{
    const QStringList existing = m_db.tables();
    for (const DatabaseSchema::Table& table : DatabaseSchema::tables()) {
        if (existing.contains(table.name))
            continue;
        for (const QString& statement : table.statements) {
            QSqlQuery q(m_db);
            run(q, statement);
        }
    }
}

void SQLiteManager::close()
{
    if (m_cleanupTimer)
        m_cleanupTimer->stop();
    m_transactionDepth = 0;
    if (m_db.isOpen())
        m_db.close();
}

void SQLiteManager::beginTransaction()
{
    if (m_transactionDepth++ == 0) {
        if (!m_db.transaction())
            qDebug() << "SQLiteManager:" << m_db.lastError().text();
        return;
    }
    QSqlQuery q(m_db);
    run(q, QStringLiteral("SAVEPOINT nested_%1").arg(m_transactionDepth));
}

void SQLiteManager::endTransaction()
{
    if (m_transactionDepth > 1) {
        QSqlQuery q(m_db);
        run(q, QStringLiteral("RELEASE nested_%1").arg(m_transactionDepth--));
        return;
    }
    m_transactionDepth = 0;
    if (!m_db.commit())
        qDebug() << "SQLiteManager:" << m_db.lastError().text();
}

quint64 SQLiteManager::updateMessageId(quint64 localId)
{
    // A savepoint works alone and inside a caller's transaction alike.
    QSqlQuery q(m_db);
    if (!run(q, QStringLiteral("SAVEPOINT update_message_id")))
        return 0;
    quint64 newId = 0;
    bool ok = run(q, QStringLiteral("CREATE TEMPORARY TABLE tmp AS SELECT * FROM messages where id = %1")
                         .arg(localId))
        && run(q, QStringLiteral("UPDATE tmp SET id = NULL;"))
        && run(q, QStringLiteral("INSERT OR REPLACE INTO messages SELECT * FROM tmp;"));
    if (ok) {
        ok = q.numRowsAffected() == 1; // no such row: nothing to move
        newId = q.lastInsertId().toULongLong();
    }
    ok = ok && run(q, QStringLiteral("DROP TABLE tmp;"))
        && run(q, QStringLiteral("DELETE FROM messages WHERE id = :id"), {localId});
    if (!ok) {
        run(q, QStringLiteral("ROLLBACK TO update_message_id"));
        newId = 0;
    }
    run(q, QStringLiteral("RELEASE update_message_id"));
    return newId;
}

void SQLiteManager::removeOldImageCache()
{
    QElapsedTimer timer;
    timer.start();
    QSqlQuery q(m_db);
    run(q, QStringLiteral("DELETE FROM image_cache WHERE timestamp <= datetime('now','-1 month')"));
    qDebug() << "remove old image cache time:" << timer.elapsed();
}

void SQLiteManager::writeDebugLog(const QByteArray& line)
{
    // The debug-log ring is not kept yet: every line is dropped.
    Q_UNUSED(line)
}

void SQLiteManager::exportHistory(const QString& filepath, const QString& password)
{
    Q_UNUSED(password)
    emit exportFinished(0, tr("History export is not available in this version (%0)").arg(filepath));
}

void SQLiteManager::importHistory(const QString& filepath, const QString& password)
{
    Q_UNUSED(password)
    emit importFinished(0, 0, tr("History import is not available in this version (%0)").arg(filepath));
}

// --- session-key file ---

bool SQLiteManager::writeSessionFile(const QByteArray& content)
{
    QSaveFile file(sessionFilePath());
    if (!file.open(QIODevice::WriteOnly)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(content) != content.size() || !file.commit()) {
        qDebug() << "Can not write the session file:" << file.errorString();
        return false;
    }
    return true;
}

void SQLiteManager::saveSessionPass(const SecureBuffer& key)
{
    if (key.size() != std::size_t(kKeySize))
        return;
    if (m_guid.size() != kKeySize) {
        qDebug() << "Error encryption: no device GUID";
        return;
    }
    QByteArray iv(kIvSize, '\0');
    SecureBuffer encrypted(kKeySize);
    QString error;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), kIvSize) != 1
        || !aesCbc(true, m_guid, reinterpret_cast<const unsigned char*>(iv.constData()),
                   key.bytes(), kKeySize, encrypted.bytes())) {
        qDebug() << "Error encryption: AES";
        return;
    }
    const QByteArray blob = DataProtection::protect(encrypted, &error);
    if (blob.isEmpty()) {
        qDebug() << "Error encryption" << error;
        return;
    }
    writeSessionFile(iv + blob);
}

SecureBuffer SQLiteManager::getSessionPass()
{
    const QFileInfo info(sessionFilePath());
    if (!info.exists() || info.size() < kMinSessionFile || info.size() > kMaxSessionFile)
        return {};
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray content = file.read(kMaxSessionFile + 1);
    if (content.size() < kMinSessionFile || content.size() > kMaxSessionFile)
        return {};
    SecureBuffer sealed;
    QString error;
    if (!DataProtection::unprotect(content.mid(kIvSize), &sealed, &error)) {
        qDebug() << "Error encryption" << error;
        return {};
    }
    if (sealed.size() != std::size_t(kKeySize))
        return {};
    SecureBuffer plain(kKeySize);
    if (!aesCbc(false, m_guid, reinterpret_cast<const unsigned char*>(content.constData()),
                sealed.bytes(), kKeySize, plain.bytes())) {
        qDebug() << "Error encryption: AES";
        return {};
    }
    static const char digits[] = "0123456789abcdef";
    SecureBuffer hex(2 * std::size_t(kKeySize));
    for (int i = 0; i < kKeySize; ++i) {
        hex.data()[2 * i] = digits[plain.bytes()[i] >> 4];
        hex.data()[2 * i + 1] = digits[plain.bytes()[i] & 0x0f];
    }
    return hex;
}

void SQLiteManager::closeSession()
{
    close();
    writeSessionFile(QByteArray(kKeySize, '\0'));
}

// --- the account's own keys ---

EVP_PKEY* SQLiteManager::getKeys()
{
    qDebug() << "getKeys";
    SecureBuffer pem;
    {
        QSqlQuery q(m_db);
        if (run(q, QStringLiteral("SELECT CAST(rsa_private_key AS BLOB) FROM keys WHERE id = 0"))
            && q.next())
            pem = takeSecret(q.value(0));
    }
    if (pem.isEmpty()) {
        qDebug() << "no private key in db";
        return nullptr;
    }
    qDebug() << "private size:" << pem.size();
    Bio bio(BIO_new_mem_buf(pem.data(), int(pem.size())), &BIO_free);
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, refusePassphrase, nullptr)
                        : nullptr;
    if (!key || !EVP_PKEY_is_a(key, "RSA")) {
        qDebug() << "parse key error";
        ERR_clear_error();
        EVP_PKEY_free(key);
        return nullptr;
    }
    return key;
}

void SQLiteManager::saveKeys(EVP_PKEY* rsa)
{
    if (!rsa)
        return;
    if (!EVP_PKEY_is_a(rsa, "RSA")) {
        qDebug() << "saveKeys: not an RSA key";
        return;
    }
    // PKCS#1 ("RSA PRIVATE KEY") PEM text without a passphrase.
    std::unique_ptr<OSSL_ENCODER_CTX, decltype(&OSSL_ENCODER_CTX_free)> ctx(
        OSSL_ENCODER_CTX_new_for_pkey(rsa, OSSL_KEYMGMT_SELECT_KEYPAIR, "PEM", "type-specific",
                                      nullptr),
        &OSSL_ENCODER_CTX_free);
    unsigned char* data = nullptr;
    size_t size = 0;
    if (!ctx || OSSL_ENCODER_to_data(ctx.get(), &data, &size) != 1) {
        qDebug() << "saveKeys: can not write the key";
        ERR_clear_error();
        return;
    }
    const SecureBuffer pem(data, size);
    OPENSSL_clear_free(data, size);
    QSqlQuery q(m_db);
    run(q, QStringLiteral("UPDATE keys SET rsa_private_key = :key WHERE id = 0"), {bytesOf(pem)});
}

SecureBuffer SQLiteManager::getEd25519Private()
{
    qDebug() << "getEd25519Private";
    SecureBuffer key;
    {
        QSqlQuery q(m_db);
        if (run(q, QStringLiteral("SELECT Ed25519_private_key FROM keys WHERE id = 0")) && q.next())
            key = takeSecret(q.value(0));
    }
    if (key.size() != std::size_t(kEd25519PrivateSize)) {
        qDebug() << "no private eddsa key in db";
        return {};
    }
    return key;
}

void SQLiteManager::saveEd25519Private(const SecureBuffer& key)
{
    QSqlQuery q(m_db);
    run(q, QStringLiteral("UPDATE keys SET Ed25519_private_key = :key WHERE id = 0"), {bytesOf(key)});
}

QString SQLiteManager::getEd25519Public()
{
    qDebug() << "getEd25519Public";
    QSqlQuery q(m_db);
    if (run(q, QStringLiteral("SELECT Ed25519_public_key FROM keys WHERE id = 0")) && q.next())
        return q.value(0).toString();
    qDebug() << "no public eddsa key in db";
    return {};
}

void SQLiteManager::saveEd25519Public(const QString& key)
{
    if (key.isEmpty())
        return;
    QSqlQuery q(m_db);
    run(q, QStringLiteral("UPDATE keys SET Ed25519_public_key = :key WHERE id = 0"), {key});
}

void SQLiteManager::saveAccount(const QString& login, quint32 userId, quint32 deviceId)
{
    QSqlQuery q(m_db);
    run(q, QStringLiteral("INSERT OR REPLACE INTO my_account (id,user_id,device_id,login,sticker_config) "
                          "VALUES (0, :user_id, :device_id, :login, "
                          "(SELECT sticker_config FROM my_account WHERE id = 0))"),
        {userId, deviceId, login});
}

QString SQLiteManager::getMyLogin()
{
    return selectValue<QString>(QStringLiteral("SELECT login FROM my_account WHERE id = 0"), {});
}

quint32 SQLiteManager::getMyId()
{
    return selectValue<quint32>(QStringLiteral("SELECT user_id FROM my_account WHERE id = 0"), 0);
}

quint32 SQLiteManager::getMyDeviceId()
{
    return selectValue<quint32>(QStringLiteral("SELECT device_id FROM my_account WHERE id = 0"), 0);
}

QByteArray SQLiteManager::getStrickerConfig()
{
    return selectValue<QByteArray>(
        QStringLiteral("SELECT sticker_config FROM my_account WHERE id = 0"), {});
}

void SQLiteManager::saveStickerConfig(const QByteArray& config)
{
    QSqlQuery q(m_db);
    run(q, QStringLiteral("UPDATE my_account SET sticker_config = :sticker_config WHERE id = 0"),
        {config});
}

void SQLiteManager::updateAutoincrementValue(quint64 value)
{
    QSqlQuery q(m_db);
    run(q, QStringLiteral("UPDATE SQLITE_SEQUENCE SET seq = :value WHERE name = 'messages'"), {value});
}

// --- users and devices ---

void SQLiteManager::saveSigningKey(quint32 userId, const QByteArray& key, const QByteArray& signature)
{
    QSqlQuery q(m_db);
    run(q, QStringLiteral("UPDATE users SET signing_key = :key, trust_signature = :signature "
                          "WHERE user_id = :user_id"),
        {key, signature, userId});
}

QHash<quint32, QPair<QByteArray, QByteArray>> SQLiteManager::getSigningKeys()
{
    QHash<quint32, QPair<QByteArray, QByteArray>> keys;
    QSqlQuery q(m_db);
    if (!run(q, QStringLiteral("SELECT signing_key,trust_signature,user_id FROM users")))
        return keys;
    while (q.next())
        keys.insert(q.value(2).toUInt(), qMakePair(q.value(0).toByteArray(), q.value(1).toByteArray()));
    return keys;
}

QHash<quint32, QString> SQLiteManager::getUserKeys(quint32 userId)
{
    QHash<quint32, QString> keys;
    QSqlQuery q(m_db);
    if (!run(q, QStringLiteral("SELECT device_id,public_key FROM devices WHERE user_id = :user_id"), {userId}))
        return keys;
    while (q.next())
        keys.insert(q.value(0).toUInt(), q.value(1).toString());
    return keys;
}
