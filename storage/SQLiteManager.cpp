#include "storage/SQLiteManager.h"

#include "core/AppDir.h"
#include "core/platform/DataProtection.h"
#include "core/Helpers.h"
#include "model/FileDescription.h"
#include "storage/DatabaseSchema.h"
#include "storage/KeyHashCalculator.h"
#include "storage/SqlCipherDriver.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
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
#include <cmath>
#include <limits>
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
    if (m_calculator) {
        m_calculator->stop();
        bool stopped = true;
        if (m_hashThread->isRunning()) {
            m_hashThread->exit(0);
            stopped = m_hashThread->wait(1000);
        }
        if (stopped)
            delete m_calculator;
    }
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

bool SQLiteManager::execute(const QString& sql, const QVariantList& values)
{
    QSqlQuery q(m_db);
    return run(q, sql, values);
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

    // The hash thread runs only while a calculation runs. Its end is asked for
    // directly, because startHashCalculation waits for it on this thread.
    m_hashThread = new QThread(this);
    m_calculator = new KeyHashCalculator;
    m_calculator->moveToThread(m_hashThread);
    connect(m_hashThread, &QThread::started, m_calculator, &KeyHashCalculator::startCalculation,
            Qt::QueuedConnection);
    connect(m_calculator, &KeyHashCalculator::calculationFinished, this, &SQLiteManager::addUserKeyHash,
            Qt::QueuedConnection);
    connect(m_calculator, &KeyHashCalculator::finished, m_hashThread, &QThread::quit, Qt::DirectConnection);
    connect(m_calculator, &KeyHashCalculator::finished, this, &SQLiteManager::saveUserKeyHashes,
            Qt::QueuedConnection);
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
    if (m_calculator)
        m_calculator->stop();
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

// --- messages ---

namespace {

constexpr int kStatusDeleted = Message::Deleted;
constexpr int kStatusRead = Message::Read;
// More cached images than any message shows: a larger number is damage.
constexpr int kMaxCachedImages = 1024;

// Column text holds the Base64 text of the plaintext bytes.
QString storedText(const QByteArray& text)
{
    return QString::fromLatin1(text.toBase64());
}

// The upper-case text that search runs on: a file message is found by its
// file name, or by what follows the marker when that is not a JSON object.
QString searchText(const QByteArray& text)
{
    const QByteArray marker = FileDescription::marker();
    const int at = text.indexOf(marker);
    if (at < 0)
        return QString::fromUtf8(text).toUpper();
    const QByteArray rest = QByteArray(text).remove(at, marker.size());
    const QJsonDocument json = QJsonDocument::fromJson(rest);
    if (json.isObject())
        return json.object().value(QLatin1String("name")).toString().toUpper();
    return QString::fromUtf8(rest).toUpper();
}

// Progress 0.0 to 1.0 as the decimal text of the percentage.
QString progressText(float progress)
{
    const double percent = std::isfinite(progress) ? double(progress) * 100.0 : 0.0;
    return QString::number(percent, 'g', 6);
}

QVariant serverIdValue(quint64 serverId)
{
    return serverId == 0 ? QVariant(QVariant::ULongLong) : QVariant(serverId);
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

struct SQLiteManager::NewMessageRow
{
    qint64 chatId = 0;
    QByteArray text;
    qint64 date = 0;
    int status = 0;
    quint64 serverId = 0;
    quint64 virtualId = 0; // filled in by insertMessage
    quint32 lifetime = 0;
    float progress = 0.0f;
    qint64 fromId = -1;
    QString filePath;
    bool system = false;
    bool edited = false;
    bool verified = false;
};

struct SQLiteManager::MessageColumns
{
    explicit MessageColumns(const QSqlRecord& r)
        : id(r.indexOf(QStringLiteral("id")))
        , text(r.indexOf(QStringLiteral("text")))
        , date(r.indexOf(QStringLiteral("date")))
        , fromId(r.indexOf(QStringLiteral("from_id")))
        , serverId(r.indexOf(QStringLiteral("server_msg_id")))
        , virtualId(r.indexOf(QStringLiteral("virtual_server_msg_id")))
        , progress(r.indexOf(QStringLiteral("file_progress")))
        , filePath(r.indexOf(QStringLiteral("file_path")))
        , lifetime(r.indexOf(QStringLiteral("lifetime")))
        , status(r.indexOf(QStringLiteral("status")))
        , timestamp(r.indexOf(QStringLiteral("timestamp")))
        , lastIv(r.indexOf(QStringLiteral("lastiv")))
        , transferred(r.indexOf(QStringLiteral("transferred_bytes")))
        , system(r.indexOf(QStringLiteral("is_system")))
        , edited(r.indexOf(QStringLiteral("is_edited")))
        , verified(r.indexOf(QStringLiteral("is_verified")))
        , error(r.indexOf(QStringLiteral("last_error_string")))
    {
    }
    int id, text, date, fromId, serverId, virtualId, progress, filePath, lifetime, status, timestamp,
        lastIv, transferred, system, edited, verified, error;
};

quint64 SQLiteManager::insertMessage(NewMessageRow& r)
{
    // System messages are always verified, in the row as in the message.
    // A message without a server id sorts after the newest one the chat holds.
    r.virtualId = r.serverId;
    if (r.virtualId == 0)
        r.virtualId = std::max<quint64>(1, getMaxServerId(quint32(r.chatId)));
    QSqlQuery q(m_db);
    if (!run(q, QStringLiteral("INSERT INTO messages ( chat_id,date,status,server_msg_id,virtual_server_msg_id,"
                               "from_id,file_progress,lifetime,timestamp,is_file,text,upper_text,file_path,"
                               "is_system,is_edited,is_verified ) VALUES (:chat_id, :date, :status, "
                               ":server_msg_id, :virtual_server_msg_id, :from_id, :file_progress, :lifetime, "
                               ":timestamp, :is_file, :text, :upper_text, :filepath, :is_system, :is_edited, "
                               ":is_verified)"),
             {r.chatId, r.date, r.status, serverIdValue(r.serverId), r.virtualId, r.fromId,
              progressText(r.progress), r.lifetime, nowMs(), FileDescription::hasMarker(r.text) ? 1 : 0,
              storedText(r.text), searchText(r.text), r.filePath, r.system ? 1 : 0, r.edited ? 1 : 0,
              r.system || r.verified ? 1 : 0}))
        return 0;
    return q.lastInsertId().toULongLong();
}

Message* SQLiteManager::createNewMessage(qint64 chatId, const QByteArray& text, qint64 date, int status,
                                         quint64 serverId, quint32 deathTime, float fileProgress,
                                         qint64 fromId, const QString& filepath, bool system, bool edited,
                                         bool verified, bool onlyAdd)
{
    QElapsedTimer timer;
    timer.start();
    NewMessageRow row{chatId, text, date, status, serverId, 0, deathTime, fileProgress, fromId, filepath,
                      system, edited, verified};
    const quint64 id = insertMessage(row);
    if (id == 0 || onlyAdd)
        return nullptr;

    auto* m = new Message(id);
    m->setChatId(uint(chatId));
    m->setDate(QDateTime::fromMSecsSinceEpoch(date));
    m->setServerId(serverId);
    m->setFromId(quint32(fromId));
    // The row holds these already: nothing to write back.
    m->setProgress(fileProgress, 0, QByteArray(), false);
    m->setFilePath(filepath);
    m->setVirtualServerId(row.virtualId);
    m->setDeathTime(deathTime);
    m->setStatus(Message::Status(status));
    m->setText(text);
    m->setSystem(system);
    m->setEdited(edited);
    m->setVerified(system || verified);
    qDebug() << "Last inserted id" << id << "time: " << timer.elapsed();
    return m;
}

bool SQLiteManager::writeMessageData(const MessageData& d)
{
    if (d.chatId == 0)
        return false;
    NewMessageRow row{d.chatId, d.text, d.date, d.status, d.serverId, 0, d.lifetime, d.fileProgress,
                      d.fromId, d.filePath, d.isSystem, d.isEdited, d.isVerified};
    const quint64 id = insertMessage(row);
    if (id != 0)
        qDebug() << "Last inserted id" << id;
    return id != 0;
}

Message* SQLiteManager::loadMessage(const QSqlQuery& q, const MessageColumns& c, quint32 chatId,
                                    bool loadImages)
{
    const quint64 id = q.value(c.id).toULongLong();
    const quint32 lifetime = q.value(c.lifetime).toUInt();
    const int status = q.value(c.status).toInt();
    if (lifetime != 0 && status == kStatusRead) {
        const qint64 expiry = q.value(c.timestamp).toLongLong() / 1000 + qint64(lifetime);
        if (expiry - nowMs() / 1000 <= 0) {
            execute(QStringLiteral("DELETE FROM messages WHERE id = :id"), {id});
            return nullptr;
        }
    }

    auto* m = new Message(id);
    m->setText(QByteArray::fromBase64(q.value(c.text).toByteArray()));
    m->setDate(QDateTime::fromMSecsSinceEpoch(q.value(c.date).toLongLong()));
    m->setServerId(q.value(c.serverId).toULongLong());
    m->setProgress(q.value(c.progress).toFloat() / 100.0f, q.value(c.transferred).toLongLong(),
                   q.value(c.lastIv).toByteArray(), false);
    m->setFromId(quint32(q.value(c.fromId).toLongLong()));
    m->setFilePath(q.value(c.filePath).toString());
    m->setFileTranserError(q.value(c.error).toString(), false);
    if (m->getServerId(true) == 0)
        m->setVirtualServerId(q.value(c.virtualId).toULongLong());
    m->setChatId(chatId);
    m->setDeathTime(lifetime);
    m->setStatus(Message::Status(status));
    m->setSystem(q.value(c.system).toInt() != 0);
    m->setEdited(q.value(c.edited).toInt() != 0);
    m->setVerified(q.value(c.verified).toInt() != 0);

    if (loadImages) {
        QSqlQuery images(m_db);
        QVector<QByteArray> cache;
        if (run(images, QStringLiteral("SELECT cache_number, data FROM image_cache_proxy LEFT JOIN image_cache "
                                       "ON image_cache_proxy.image_cache_id = image_cache.id "
                                       "WHERE message_id = :id"), {id})) {
            while (images.next()) {
                const int number = images.value(0).toInt();
                if (number < 0 || number > kMaxCachedImages)
                    continue;
                if (number >= cache.size())
                    cache.resize(number + 1);
                cache[number] = images.value(1).toByteArray();
            }
        }
        m->setImageCache(cache);
    }
    return m;
}

void SQLiteManager::updateAutoincrementValue(quint64 value)
{
    execute(QStringLiteral("UPDATE SQLITE_SEQUENCE SET seq = :value WHERE name = 'messages'"), {value});
}

void SQLiteManager::setMessageServerId(quint64 localId, quint64 serverId)
{
    execute(QStringLiteral("UPDATE messages SET server_msg_id = :server_id, virtual_server_msg_id = :server_id, "
                          "status = CASE WHEN status IN (%1, %2) THEN status ELSE 3 END WHERE id = :id")
               .arg(kStatusRead).arg(kStatusDeleted),
        {serverIdValue(serverId), serverId, localId});
}

int SQLiteManager::changeStatus(const QString& condition, quint64 key, Message::Status status)
{
    // Read is final except for deletion, and a deleted message never comes back.
    QSqlQuery q(m_db);
    if (!run(q, QStringLiteral("UPDATE messages SET status = :status WHERE %1 AND status != %2 "
                               "AND (status != %3 OR :new_status = %2)")
                    .arg(condition).arg(kStatusDeleted).arg(kStatusRead),
             {int(status), key, int(status)}))
        return 0;
    return q.numRowsAffected();
}

bool SQLiteManager::updateMessageStatus(quint64 serverId, Message::Status status)
{
    return serverId != 0 && changeStatus(QStringLiteral("server_msg_id = :server_id"), serverId, status) > 0;
}

void SQLiteManager::updateMessageStatusByLocalId(quint64 localId, Message::Status status)
{
    if (localId != 0)
        changeStatus(QStringLiteral("id = :id"), localId, status);
}

void SQLiteManager::updateMessageLifetime(quint64 serverId, quint32 lifetime)
{
    qDebug() << "updateMessageLifetime";
    if (serverId == 0)
        return;
    execute(QStringLiteral("UPDATE messages SET lifetime = :lifetime WHERE server_msg_id = :server_id"),
        {lifetime, serverId});
}

void SQLiteManager::updateMessageText(quint64 serverId, const QByteArray& text)
{
    if (serverId == 0)
        return;
    // An edit that arrives late does not bring back a deleted message's text.
    execute(QStringLiteral("UPDATE messages SET text = :text, upper_text = :upper, is_edited = 1 "
                          "WHERE server_msg_id = :server_id AND status != %1").arg(kStatusDeleted),
        {storedText(text), QString::fromUtf8(text).toUpper(), serverId});
}

void SQLiteManager::updateEdited(quint64 serverId)
{
    if (serverId == 0)
        return;
    execute(QStringLiteral("UPDATE messages SET is_edited = 1 WHERE server_msg_id = :server_id"), {serverId});
}

void SQLiteManager::updateMessageFileData(quint64 localId, float progress, QString path, QByteArray lastiv,
                                          qint64 transferredBytes, QString error)
{
    execute(QStringLiteral("UPDATE messages SET file_progress = :progress, file_path = :path, "
                          "last_error_string = :error, lastiv = :iv, transferred_bytes = :bytes WHERE id = :id"),
        {progressText(progress), path, error, lastiv, transferredBytes, localId});
}

void SQLiteManager::removeMessageByLocalId(quint64 localId)
{
    execute(QStringLiteral("DELETE FROM messages WHERE id = :id"), {localId});
}

void SQLiteManager::removeMessageByServerId(quint64 serverId)
{
    execute(QStringLiteral("DELETE FROM messages WHERE server_msg_id = :server_id"), {serverId});
}

void SQLiteManager::deleteMessage(quint64 localId)
{
    execute(QStringLiteral("UPDATE messages SET status = %1, text = :text, upper_text = :upper_text "
                          "WHERE id = :id").arg(kStatusDeleted),
        {QStringLiteral(""), QStringLiteral(""), localId});
}

void SQLiteManager::clearNonSending(quint32 chatId, int count)
{
    if (count != 0)
        return;
    execute(QStringLiteral("DELETE FROM messages WHERE chat_id = :chat_id AND server_msg_id IS NULL "
                          "AND status = %1").arg(int(Message::Uploading)),
        {chatId});
}

void SQLiteManager::deleteHistory(quint32 chatId, quint64 serverId)
{
    beginTransaction();
    removeGaps(chatId, 0, std::numeric_limits<quint64>::max());
    execute(QStringLiteral("DELETE FROM messages where chat_id = :chat_id AND virtual_server_msg_id <= :id"),
        {chatId, serverId});
    endTransaction();
}

// --- history reads ---

QSharedPointer<Message> SQLiteManager::getLastMessage(quint32 chatId)
{
    QSqlQuery q(m_db);
    const bool ok = chatId == 0
        ? run(q, QStringLiteral("SELECT * FROM messages ORDER BY server_msg_id DESC LIMIT 1"))
        : run(q, QStringLiteral("SELECT * FROM messages WHERE chat_id = :chat_id "
                                "ORDER BY server_msg_id DESC LIMIT 1"), {chatId});
    if (!ok)
        return {};
    if (!q.next()) {
        qDebug() << "query is empty";
        return {};
    }
    Message* m = loadMessage(q, MessageColumns(q.record()), chatId, false);
    return m ? QSharedPointer<Message>(m, deleteLaterDeleter) : QSharedPointer<Message>();
}

quint64 SQLiteManager::getMaxServerId(quint32 chatId)
{
    QSqlQuery q(m_db);
    const bool ok = chatId == 0
        ? run(q, QStringLiteral("SELECT max(server_msg_id) AS server_msg_id FROM messages"))
        : run(q, QStringLiteral("SELECT max(server_msg_id) AS server_msg_id FROM messages "
                                "WHERE chat_id = :chat_id"), {chatId});
    return ok && q.next() ? q.value(0).toULongLong() : 0;
}

QList<QSharedPointer<Message>> SQLiteManager::getNonSendingHistory(quint32 chatId)
{
    QList<QSharedPointer<Message>> result;
    QSqlQuery q(m_db);
    const bool ok = chatId == 0
        ? run(q, QStringLiteral("SELECT * FROM messages WHERE status = 2 ORDER BY id ASC"))
        : run(q, QStringLiteral("SELECT * FROM messages WHERE chat_id = :chat_id AND status = 2 ORDER BY id ASC"),
              {chatId});
    if (!ok)
        return result;
    const MessageColumns columns(q.record());
    const int chatColumn = q.record().indexOf(QStringLiteral("chat_id"));
    while (q.next()) {
        if (Message* m = loadMessage(q, columns, quint32(q.value(chatColumn).toUInt()), false))
            result.append(QSharedPointer<Message>(m, deleteLaterDeleter));
    }
    return result;
}

QList<quint64> SQLiteManager::getUndeliveredIds(quint32 chatId)
{
    QList<quint64> ids;
    QSqlQuery q(m_db);
    if (run(q, QStringLiteral("SELECT server_msg_id FROM messages WHERE chat_id = :chat_id "
                              "AND NOT from_id = :me AND status = 3"), {chatId, User::getMyId()})) {
        while (q.next())
            ids.append(q.value(0).toULongLong());
    }
    return ids;
}

quint32 SQLiteManager::getMessageSender(quint64 serverId)
{
    QSqlQuery q(m_db);
    return serverId != 0 && run(q, QStringLiteral("SELECT from_id FROM messages WHERE server_msg_id = :server_id"),
                                {serverId}) && q.next()
        ? quint32(q.value(0).toLongLong()) : 0;
}

qint64 SQLiteManager::getMinId(quint32 chatId)
{
    QElapsedTimer timer;
    timer.start();
    QSqlQuery q(m_db);
    const bool ok = chatId == 0
        ? run(q, QStringLiteral("SELECT min(server_msg_id) AS server_msg_id FROM messages "
                                "WHERE server_msg_id > 0"))
        : run(q, QStringLiteral("SELECT min(server_msg_id) AS server_msg_id FROM messages "
                                "WHERE chat_id = :chat_id AND server_msg_id > 0"), {chatId});
    const qint64 id = ok && q.next() ? q.value(0).toLongLong() : 0;
    qDebug() << "MIN: " << id << "get min id time:" << timer.elapsed();
    return id;
}

// --- history gaps ---

void SQLiteManager::addGaps(qint64 chatId, qint64 startId, qint64 stopId)
{
    if (stopId < startId)
        return;
    qDebug() << "addGaps" << chatId << startId << stopId;
    execute(QStringLiteral("INSERT OR REPLACE INTO gaps (start_id,end_id,contact_id) "
                          "VALUES (:start_id, :end_id, :contact_id)"),
        {startId, stopId, chatId});
}

QList<MsgGap> SQLiteManager::getGaps(quint32 chatId, quint64 newId, quint64 oldId)
{
    QList<MsgGap> gaps;
    if (newId < oldId)
        return gaps;
    qDebug() << "getGaps" << chatId << newId << oldId;
    QSqlQuery q(m_db);
    if (!run(q, QStringLiteral("SELECT start_id,end_id FROM gaps WHERE ((start_id <= :new AND start_id >= :old) "
                               "OR (end_id <= :new AND end_id >= :old)) AND contact_id = :chat "
                               "ORDER BY end_id DESC"),
             {newId, oldId, newId, oldId, chatId}))
        return gaps;
    while (q.next()) {
        const MsgGap gap{q.value(0).toULongLong(), q.value(1).toULongLong()};
        qDebug() << "gap:" << gap.endId << gap.startId;
        gaps << gap;
    }
    return gaps;
}

void SQLiteManager::removeGaps(quint32 chatId, quint64 startId, quint64 stopId)
{
    qDebug() << "removeGaps" << chatId << startId << stopId;
    if (startId > stopId)
        return;
    // Gaps inside the range, then repeats of one range.
    execute(QStringLiteral("DELETE FROM gaps WHERE start_id >= :start AND end_id <= :stop AND contact_id = :chat"),
         {startId, stopId, chatId});
    execute(QStringLiteral("DELETE FROM gaps WHERE (rowid NOT IN (SELECT min(rowid) FROM gaps "
                        "GROUP BY contact_id, start_id, end_id)) AND contact_id = :chat"),
         {chatId});

    // A gap around the range splits in two.
    const QString around = QStringLiteral("start_id < :start AND end_id > :stop AND contact_id = :chat");
    QList<QPair<qint64, qint64>> outer;
    {
        QSqlQuery q(m_db);
        if (run(q, QStringLiteral("SELECT start_id,end_id FROM gaps WHERE ") + around, {startId, stopId, chatId})) {
            while (q.next())
                outer << qMakePair(q.value(0).toLongLong(), q.value(1).toLongLong());
        }
    }
    for (const auto& gap : outer) {
        addGaps(chatId, gap.first, qint64(startId));
        addGaps(chatId, qint64(stopId), gap.second);
    }
    execute(QStringLiteral("DELETE FROM gaps WHERE ") + around, {startId, stopId, chatId});

    // Trim what reaches into the range from below and from above.
    const QString trim = QStringLiteral("UPDATE gaps SET %1 = :v WHERE start_id <= :v AND end_id >= :v "
                                        "AND contact_id = :chat");
    if (startId > 0)
        execute(trim.arg(QLatin1String("end_id")), {startId - 1, startId - 1, startId - 1, chatId});
    if (stopId < std::numeric_limits<quint64>::max())
        execute(trim.arg(QLatin1String("start_id")), {stopId + 1, stopId + 1, stopId + 1, chatId});
    execute(QStringLiteral("DELETE FROM gaps WHERE start_id > end_id "), {});
    getGaps(chatId, 99999999, 0);
}

// --- chats ---

void SQLiteManager::addChat(QSharedPointer<Chat> chat)
{
    if (!chat)
        return;
    execute(QStringLiteral("INSERT OR REPLACE INTO chats (chat_id,status,messages_lifetime,mute,oldest_sync_msg_id,"
                          "name,custom_name,users,former_users,last_active,is_group,newest_messages_event_id) "
                          "VALUES (:chat_id, :status, :messages_lifetime, :mute, :oldest_sync_msg_id, :name, "
                          ":custom_name, :users, :former_users, :last_active, :is_group, "
                          ":newest_messages_event_id)"),
        {chat->getId(), qint32(chat->getStatus()), chat->getMessagesLifetime(), chat->isMuted() ? 1 : 0,
         chat->getOldestSyncMsgId(), chat->getChatName(), chat->getCustomName(), QByteArray(""),
         QByteArray(""), chat->getLastActive(), chat->isGroup() ? 1 : 0, chat->getNewestMessagesEventId()});
}

void SQLiteManager::deleteChat(quint32 chatId)
{
    for (const char* table : {"chats", "messages"})
        execute(QStringLiteral("DELETE FROM %1 WHERE chat_id = :chat_id").arg(QLatin1String(table)), {chatId});
}

bool SQLiteManager::isChatMuted(quint32 chatId)
{
    QSqlQuery q(m_db);
    return run(q, QStringLiteral("SELECT mute FROM chats WHERE chat_id = :chat_id"), {chatId}) && q.next()
        && q.value(0).toInt() != 0;
}

void SQLiteManager::updateChatMute(quint32 chatId, bool mute)
{
    execute(QStringLiteral("UPDATE chats SET mute = :mute WHERE chat_id = :chat_id"), {mute ? 1 : 0, chatId});
}

void SQLiteManager::updateLastMessagesEventId(quint32 chatId, quint64 id)
{
    execute(QStringLiteral("UPDATE chats SET newest_messages_event_id = :id WHERE chat_id = :chat_id"),
        {id, chatId});
}

quint64 SQLiteManager::getLastMessagesEventId(quint32 chatId)
{
    QSqlQuery q(m_db);
    return run(q, QStringLiteral("SELECT newest_messages_event_id FROM chats WHERE chat_id = :chat_id"), {chatId})
            && q.next()
        ? q.value(0).toULongLong()
        : 0;
}

void SQLiteManager::syncMinId(quint32 chatId)
{
    const qint64 min = getMinId(chatId);
    execute(QStringLiteral("UPDATE chats SET oldest_sync_msg_id = :min WHERE chat_id = :chat_id"), {min, chatId});
}

qint64 SQLiteManager::getMinSyncedId(quint32 chatId)
{
    QSqlQuery q(m_db);
    const qint64 id = run(q, QStringLiteral("SELECT oldest_sync_msg_id FROM chats WHERE chat_id = :chat_id"),
                          {chatId})
            && q.next()
        ? q.value(0).toLongLong()
        : 0;
    qDebug() << "MIN synced: " << id;
    return id;
}

// --- contacts ---

void SQLiteManager::saveSigningKey(quint32 userId, const QByteArray& key, const QByteArray& signature)
{
    execute(QStringLiteral("UPDATE users SET signing_key = :key, trust_signature = :signature "
                          "WHERE user_id = :user_id"),
        {key, signature, userId});
}

QMap<quint32, QPair<QByteArray, QByteArray>> SQLiteManager::getSigningKeys()
{
    QMap<quint32, QPair<QByteArray, QByteArray>> keys;
    QSqlQuery q(m_db);
    if (run(q, QStringLiteral("SELECT signing_key,trust_signature,user_id FROM users"))) {
        while (q.next())
            keys.insert(q.value(2).toUInt(), qMakePair(q.value(0).toByteArray(), q.value(1).toByteArray()));
    }
    return keys;
}

QMap<quint32, QString> SQLiteManager::getContactsKeyHashes()
{
    QMap<quint32, QString> hashes;
    QSqlQuery q(m_db);
    if (run(q, QStringLiteral("SELECT device_key_hashes,user_id FROM users"))) {
        while (q.next()) {
            const QString hash = q.value(0).toString();
            if (!hash.isEmpty())
                hashes.insert(q.value(1).toUInt(), hash);
        }
    }
    return hashes;
}

void SQLiteManager::removeFromConstatsKeyHashes(const QList<quint32>& ids)
{
    for (quint32 id : ids)
        execute(QStringLiteral("DELETE FROM users where user_id = :user_id"), {id});
}

QMap<quint32, QSharedPointer<User>> SQLiteManager::getUsers()
{
    return {};
}

// --- contacts' devices ---

void SQLiteManager::setUserKeys(quint32 userId, const QMap<quint32, QString>& keys, const QByteArray& dataToHash)
{
    QSqlQuery del(m_db);
    const bool cleared = run(del, QStringLiteral("DELETE FROM devices WHERE user_id = :user_id"), {userId});
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        execute(QStringLiteral("INSERT OR REPLACE INTO devices (user_id,device_id,public_key) "
                              "VALUES (:user_id, :device_id, :public_key)"),
            {userId, it.key(), it.value()});
    }
    if (m_calculator)
        m_calculator->addUser(userId, dataToHash);
    if (!cleared)
        qDebug() << "SQLiteManager:" << del.lastError().text();
}

QMap<quint32, QString> SQLiteManager::getUserKeys(quint32 userId)
{
    QMap<quint32, QString> keys;
    QSqlQuery q(m_db);
    if (run(q, QStringLiteral("SELECT device_id,public_key FROM devices WHERE user_id = :user_id"), {userId})) {
        while (q.next())
            keys.insert(q.value(0).toUInt(), q.value(1).toString());
    }
    return keys;
}

// --- hashes of the contacts' device keys ---

void SQLiteManager::reserveKeyHashes(int count)
{
    if (m_calculator)
        m_calculator->reserve(count);
}

void SQLiteManager::startHashCalculation()
{
    if (!m_calculator)
        return;
    if (m_hashThread->isRunning()) {
        m_calculator->stop();
        m_hashThread->wait();
    }
    m_hashThread->start();
}

void SQLiteManager::addUserKeyHash(uint userId, QString hash)
{
    m_keyHashes.insert(userId, hash);
}

void SQLiteManager::saveUserKeyHashes()
{
    if (!m_db.isOpen()) {
        m_keyHashes.clear();
        return;
    }
    beginTransaction();
    for (auto it = m_keyHashes.cbegin(); it != m_keyHashes.cend(); ++it) {
        // A stored signing key and trust signature stay.
        QSqlQuery q(m_db);
        if (run(q, QStringLiteral("INSERT OR IGNORE INTO users (user_id,device_key_hashes) "
                                  "VALUES (:user_id, :hash)"), {it.key(), it.value()})
            && q.numRowsAffected() == 0)
            run(q, QStringLiteral("UPDATE users SET device_key_hashes = :hash WHERE user_id = :user_id"),
                {it.value(), it.key()});
    }
    m_keyHashes.clear();
    endTransaction();
}
