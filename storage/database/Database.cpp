#include "storage/database/Database.h"

#include "core/AppDir.h"
#include "core/SecureBuffer.h"
#include "storage/database/DatabaseSchema.h"
#include "storage/database/SchemaUpgrade.h"
#include "storage/database/SecretColumns.h"
#include "storage/driver/SqlCipherDriver.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QThread>

#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

constexpr int kKeySize = 32;
constexpr int kBusyResultCode = 5;
constexpr int kIoErrorResultCode = 10;
constexpr int kFullResultCode = 13;

// No space left (the file system's, or the file's own limit) or a write the
// system refused: SQLite reports a full disk as either.
bool isDiskFailure(const QSqlError& error)
{
    const int code = error.nativeErrorCode().toInt();
    return code == kIoErrorResultCode || code == kFullResultCode;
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

constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerFolder = kOwnerFile | QFileDevice::ExeOwner;

// The "db" folder and an account's files are the user's alone: the folder
// 0700, the file 0600 (made empty first, so that SQLite never creates it with
// its default 0644). SQLite gives its -wal, -shm and -journal files the mode
// of the database file; older ones are restricted here as well.
void restrictToOwner(const QString& folder, const QString& file)
{
    QDir().mkpath(folder);
    QFile::setPermissions(folder, kOwnerFolder);
    QFile created(file);
    if (created.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        created.close();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const QString path = file + QLatin1String(suffix);
        if (QFileInfo::exists(path))
            QFile::setPermissions(path, kOwnerFile);
    }
}

} // namespace

Database::~Database()
{
    close();
    if (m_db.isValid()) {
        const QString name = m_db.connectionName();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
}

QString Database::programFolder()
{
    return appDir.isEmpty() ? QCoreApplication::applicationDirPath() : appDir;
}

QString Database::folder()
{
    return programFolder() + QStringLiteral("/db");
}

void Database::registerConnection()
{
    if (m_db.isValid())
        return;
    qDebug() << "Init databaseConnection" << QThread::currentThreadId();
    SqlCipherDriver::registerDriver();
    m_db = QSqlDatabase::addDatabase(QLatin1String(SqlCipherDriver::kDriverName));
    QDir().mkpath(folder());
    QFile::setPermissions(folder(), kOwnerFolder);
}

bool Database::run(QSqlQuery& query, const QString& sql, const QVariantList& values)
{
    // A read that races a log-out finds the account database closed: a
    // failure like any other, not a warning of Qt's about a misuse.
    if (!m_db.isOpen()) {
        qDebug() << "Database: not open, nothing run";
        return false;
    }
    bool ok = query.prepare(sql);
    if (ok) {
        for (const QVariant& v : values)
            query.addBindValue(v);
        ok = query.exec();
    }
    if (!ok) {
        qDebug() << "Database:" << query.lastError().text();
        noteFailure(query.lastError());
    }
    return ok;
}

bool Database::execute(const QString& sql, const QVariantList& values)
{
    QSqlQuery q(m_db);
    return run(q, sql, values);
}

QSqlQuery* Database::runPrepared(const QString& sql, const QVariantList& values)
{
    if (!m_db.isOpen()) {
        qDebug() << "Database: not open, nothing run";
        return nullptr;
    }
    std::unique_ptr<QSqlQuery>& kept = m_prepared[sql];
    if (!kept) {
        auto q = std::make_unique<QSqlQuery>(m_db);
        if (!q->prepare(sql)) {
            qDebug() << "Database:" << q->lastError().text();
            m_prepared.erase(sql);
            return nullptr;
        }
        kept = std::move(q);
    }
    for (int i = 0; i < values.size(); ++i)
        kept->bindValue(i, values.at(i));
    if (!kept->exec()) {
        qDebug() << "Database:" << kept->lastError().text();
        noteFailure(kept->lastError());
        return nullptr;
    }
    return kept.get();
}

QString Database::currentLogin() const
{
    QString path = m_db.databaseName();
    if (path.endsWith(QLatin1String(".sqlite")))
        path.chop(7);
    return path;
}

bool Database::open(const QString& login, char* homeKey, bool& newDatabase)
{
    if (m_db.isOpen())
        return true;
    m_lastFailure = 0;
    if (!m_db.isValid() || !homeKey) {
        m_errorString = QStringLiteral("Unknown database error");
        return false;
    }

    // The file is named after the key: first 8 bytes of its SHA-512, in hex.
    // libsodium wipes its hash state; Qt's hash object would free a copy of the key unwiped.
    unsigned char digest[crypto_hash_sha512_BYTES];
    crypto_hash_sha512(digest, reinterpret_cast<const unsigned char*>(homeKey), kKeySize);
    const QString baseName = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), 8).toHex());
    sodium_memzero(digest, sizeof digest);
    const QString path = folder() + QLatin1Char('/') + baseName + QStringLiteral(".sqlite");
    const QString legacyName = safeFileName(login);
    if (!legacyName.isEmpty() && !QFileInfo::exists(path))
        QFile::rename(folder() + QLatin1Char('/') + legacyName + QStringLiteral(".sqlite"), path);
    restrictToOwner(folder(), path);

    m_db.setDatabaseName(path);
    if (!m_db.open()) {
        m_lastFailure = m_db.lastError().nativeErrorCode().toInt();
        m_errorString = m_db.lastError().text();
        qDebug() << m_errorString;
        return false;
    }
    if (!setKey(homeKey))
        return false;

    qDebug() << "main cipher version" << selectValue<QString>(QStringLiteral("PRAGMA cipher_version;"), {});
    const int version = selectValue<int>(QStringLiteral("PRAGMA user_version"), -1);
    if (!applyVersionStep(version, baseName, login, homeKey, newDatabase))
        return false;
    if (!writeVersion(SchemaUpgrade::versionToStamp(version)))
        return false;
    sodium_memzero(homeKey, kKeySize);

    execute(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
    useWriteAheadLog();
    // Every page read is decrypted and checked; up to 32 MiB of them stay
    // decrypted, enough for the search index of a chat of 200,000 messages.
    execute(QStringLiteral("PRAGMA cache_size = -32768"));
    SchemaUpgrade upgrade(*this);
    upgrade.createMissingTables();
    upgrade.moveOldTables();
    upgrade.createMissingIndexes();
    if (m_openListener)
        m_openListener(true);
    return true;
}

void Database::useWriteAheadLog()
{
    // A commit appends to the log and syncs nothing; the log is synced and
    // copied into the file at checkpoints. A process that dies keeps every
    // committed transaction (the log is in the system's cache already) and
    // the file stays whole; only a power loss may take the last commits.
    // The rollback journal synced four times per commit instead. A checkpoint
    // (with its syncs) runs once the log holds 8,192 pages, some 8 MB.
    const QString mode = selectValue<QString>(QStringLiteral("PRAGMA journal_mode = WAL"), {});
    if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        qDebug() << "Database: journal mode stays" << mode;
    execute(QStringLiteral("PRAGMA synchronous = NORMAL"));
    execute(QStringLiteral("PRAGMA wal_autocheckpoint = 8192"));
}

bool Database::setKey(const char* homeKey)
{
    // The key is the Base64 text of the 32 bytes, run through SQLCipher's key
    // derivation like "PRAGMA key = '<Base64>'", without becoming SQL text.
    SecureBuffer passphrase(sodium_base64_ENCODED_LEN(kKeySize, sodium_base64_VARIANT_ORIGINAL));
    sodium_bin2base64(passphrase.data(), passphrase.size(), reinterpret_cast<const unsigned char*>(homeKey),
                      kKeySize, sodium_base64_VARIANT_ORIGINAL);
    auto* driver = qobject_cast<SqlCipherDriver*>(m_db.driver());
    if (!driver || !driver->setKey(passphrase.data(), int(passphrase.size()) - 1)) {
        qDebug() << m_db.lastError().text();
        m_errorString = QStringLiteral("Unknown database error");
        close();
        return false;
    }
    return true;
}

bool Database::writeVersion(int version)
{
    // The first write, also where the version stays: a wrong key or another
    // process's lock shows here.
    QSqlQuery write(m_db);
    if (write.exec(QStringLiteral("PRAGMA user_version = %1").arg(version)))
        return true;
    const QSqlError error = write.lastError();
    write.finish();
    close();
    qDebug() << "SQLite result code" << error.nativeErrorCode() << error.text();
    m_lastFailure = error.nativeErrorCode().toInt();
    m_errorString = error.nativeErrorCode().toInt() == kBusyResultCode
        ? QStringLiteral("Local database currently in use")
        : error.databaseText();
    return false;
}

bool Database::applyVersionStep(int version, const QString& baseName, const QString& login, char* homeKey,
                                bool& newDatabase)
{
    if (version >= 1 && version < DatabaseSchema::kFirstUpgradable)
        return recreateLegacyDatabase(baseName, login, homeKey, newDatabase);
    // The upgrade list is for the files before kUpgradeListTo alone; a later
    // version's step goes here and runs on files of the version before it only.
    if (version < DatabaseSchema::kFirstUpgradable || version >= DatabaseSchema::kUpgradeListTo)
        return true;
    // A failed upgrade leaves the file at its old version, so that the next
    // open tries it again; the user is told why the account did not open.
    const SchemaUpgrade::Result upgraded = SchemaUpgrade(*this).runUpgradeStatements();
    if (upgraded.ok())
        return true;
    close();
    m_errorString = QStringLiteral("The local database could not be upgraded: %1").arg(upgraded.error);
    return false;
}

bool Database::recreateLegacyDatabase(const QString& baseName, const QString& login, char* homeKey,
                                      bool& newDatabase)
{
    const SecureBuffer oldKey = SchemaUpgrade(*this).extractOldKey(login.isEmpty() ? baseName : login);
    qDebug() << "extracted key size" << oldKey.size();
    const QString path = m_db.databaseName();
    close();

    const QString backup = folder() + QLatin1Char('/') + baseName + QStringLiteral("(old - ")
        + QDateTime::currentDateTime().toString(QStringLiteral("yy-MM-dd hh-mm-ss")) + QStringLiteral(").sqlite");
    if (QFileInfo::exists(backup))
        QFile::remove(backup);
    if (!QFile::rename(path, backup)) {
        m_errorString = QStringLiteral("Can not move the old database file aside");
        qDebug() << m_errorString;
        return false;
    }
    if (!open(QString(), homeKey, newDatabase))
        return false;
    execute(QStringLiteral("UPDATE keys SET rsa_private_key = :key WHERE id = 0"), {SecretColumns::bind(oldKey)});
    return true;
}

void Database::close()
{
    // What the open transactions hold is kept, not rolled back; their
    // owners' commits report how that went. Unless one of them may not be
    // stored: then nothing of them is.
    if (!m_open.empty()) {
        const bool refused = std::any_of(m_open.begin(), m_open.end(),
                                         [](const Transaction* t) { return t->m_failed || t->m_refused; });
        CommitResult closing{QStringLiteral("The database was closed")};
        if (m_transactionDepth > 0 && m_db.isOpen()) {
            m_transactionDepth = 1;
            if (refused) {
                rollbackTransaction(false);
                closing.error = QStringLiteral("The database was closed inside a transaction that may not be stored");
            } else {
                closing = endTransaction(false); // a failure is logged and rolled back there
            }
        }
        for (Transaction* open : m_open) {
            open->m_closed = closing;
            open->m_db = nullptr;
        }
        m_open.clear();
    }
    m_prepared.clear();
    m_transactionDepth = 0;
    m_undoneChanges = 0;
    m_diskFailed = false;
    if (m_db.isOpen())
        m_db.close();
    if (m_openListener)
        m_openListener(false);
}

void Database::beginTransaction(bool joined)
{
    if (m_transactionDepth++ == 0) {
        if (!m_db.transaction())
            qDebug() << "Database:" << m_db.lastError().text();
        return;
    }
    if (!joined)
        execute(QStringLiteral("SAVEPOINT nested_%1").arg(m_transactionDepth));
}

Database::CommitResult Database::endTransaction(bool joined)
{
    if (m_transactionDepth > 1) {
        const int depth = m_transactionDepth--;
        if (joined || execute(QStringLiteral("RELEASE nested_%1").arg(depth)))
            return {};
        CommitResult failed{QStringLiteral("The inner transaction %1 could not be released").arg(depth)};
        qWarning() << "Database:" << failed.error;
        return failed;
    }
    m_transactionDepth = 0;
    const bool diskFailed = std::exchange(m_diskFailed, false);
    if (m_db.commit()) {
        if (m_commitListener)
            m_commitListener(true, diskFailed);
        return {};
    }
    const bool commitDiskFailed = diskFailed || isDiskFailure(m_db.lastError());
    CommitResult failed{m_db.lastError().text()};
    failed.diskFailed = commitDiskFailed;
    if (failed.error.isEmpty())
        failed.error = QStringLiteral("The transaction could not be committed");
    qWarning() << "Database: commit failed, rolled back:" << failed.error;
    // A COMMIT refused by SQLite leaves the transaction open; it must not
    // stay open for the next statements of the connection.
    if (!m_db.rollback())
        qDebug() << "Database:" << m_db.lastError().text();
    if (m_commitListener)
        m_commitListener(false, commitDiskFailed);
    return failed;
}

void Database::rollbackTransaction(bool joined)
{
    if (m_transactionDepth > 1) {
        if (!joined) {
            execute(QStringLiteral("ROLLBACK TO nested_%1").arg(m_transactionDepth));
            execute(QStringLiteral("RELEASE nested_%1").arg(m_transactionDepth));
        }
        --m_transactionDepth;
        return;
    }
    m_transactionDepth = 0;
    // Nothing was to be stored: what failed in it is of no further note.
    m_diskFailed = false;
    if (!m_db.rollback())
        qDebug() << "Database:" << m_db.lastError().text();
}

qint64 Database::changes() const
{
    const auto* driver = qobject_cast<const SqlCipherDriver*>(m_db.driver());
    sqlite3* handle = driver ? driver->connection() : nullptr;
    return handle ? qint64(sqlite3_total_changes(handle)) - m_undoneChanges : 0;
}

void Database::releaseCache()
{
    // A kept statement holds the values it ran with last, on both sides:
    // those bound (a large text as its stored and its searched form) and
    // sqlite's copies of them in the database's encoding.
    m_prepared.clear();
    const auto* driver = qobject_cast<const SqlCipherDriver*>(m_db.driver());
    if (sqlite3* handle = driver && m_db.isOpen() ? driver->connection() : nullptr)
        sqlite3_db_release_memory(handle);
}

void Database::noteFailure(const QSqlError& error)
{
    m_lastFailure = error.nativeErrorCode().toInt();
    if (m_transactionDepth > 0 && isDiskFailure(error))
        m_diskFailed = true;
}

bool Database::openMayPass() const
{
    // SQLITE_BUSY, _LOCKED, _NOMEM, _READONLY, _IOERR, _FULL, _CANTOPEN, _PROTOCOL.
    static constexpr int kPassing[] = {5, 6, 7, 8, 10, 13, 14, 15};
    return std::find(std::begin(kPassing), std::end(kPassing), m_lastFailure) != std::end(kPassing);
}

void Database::undoneTo(qint64 changesAtBegin)
{
    m_undoneChanges += changes() - changesAtBegin;
}

Database::Transaction::Transaction(Database* db, Nesting nesting) : m_db(db)
{
    if (!m_db)
        return;
    const bool nested = m_db->inTransaction();
    m_joined = nested && nesting == Nesting::Joined;
    // Its writes go to a savepoint, undone at its commit.
    m_refused = nested && nesting == Nesting::Outermost;
    if (m_refused)
        qWarning() << "Database: a transaction that must store for good was opened inside another one; "
                      "nothing of it will be stored";
    m_changesAtBegin = m_db->changes();
    m_db->beginTransaction(m_joined);
    m_db->m_open.push_back(this);
}

Database::Transaction::~Transaction()
{
    if (m_ended)
        return;
    if (m_db)
        qDebug() << "Database: a transaction left without a commit is rolled back";
    rollback();
}

bool Database::Transaction::live() const
{
    return m_db && !m_db->m_open.empty() && m_db->m_open.back() == this;
}

void Database::Transaction::leave()
{
    if (!m_db)
        return;
    std::vector<Transaction*>& open = m_db->m_open;
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
    m_db = nullptr;
}

void Database::Transaction::undo()
{
    std::vector<Transaction*>& open = m_db->m_open;
    open.pop_back();
    const bool wrote = m_failed || m_db->changes() != m_changesAtBegin;
    m_db->rollbackTransaction(m_joined);
    if (!m_joined) {
        m_db->undoneTo(m_changesAtBegin);
        return;
    }
    if (wrote && !open.empty()) {
        open.back()->m_failed = true;
        qWarning() << "Database: an inner transaction without a savepoint was rolled back after it wrote; "
                      "nothing of the one around it will be stored";
    }
}

Database::CommitResult Database::Transaction::commit()
{
    if (m_ended)
        return {QStringLiteral("The transaction has ended already")};
    m_ended = true;
    CommitResult result;
    Transaction* outer = nullptr;
    if (m_closed) {
        result = *m_closed;
    } else if (live() && (m_failed || m_refused)) {
        result.error = m_refused
            ? QStringLiteral("The transaction must store for good but was opened inside another one")
            : QStringLiteral("A part of the transaction was rolled back after it wrote");
        qWarning() << "Database: nothing stored:" << result.error;
        undo();
    } else if (live()) {
        std::vector<Transaction*>& open = m_db->m_open;
        open.pop_back();
        outer = open.empty() ? nullptr : open.back();
        result = m_db->endTransaction(m_joined);
        // A COMMIT that failed has rolled everything back.
        if (!result.ok() && !m_db->inTransaction())
            m_db->undoneTo(m_changesAtBegin);
    } else if (m_db) {
        // An outer transaction ended while this one was open: nothing of it is stored.
        result.error = QStringLiteral("The transaction was not the innermost open one");
        qWarning() << "Database:" << result.error;
    }
    leave();
    std::vector<std::function<void()>> waiting;
    waiting.swap(m_waiting);
    if (!result.ok())
        return result;
    if (outer) {
        for (std::function<void()>& work : waiting)
            outer->m_waiting.push_back(std::move(work));
        result.handedOn = true;
        return result;
    }
    for (const std::function<void()>& work : waiting)
        work();
    return result;
}

void Database::Transaction::rollback()
{
    if (m_ended)
        return;
    m_ended = true;
    if (!m_closed && live())
        undo();
    leave();
    m_waiting.clear();
}

void Database::Transaction::afterCommit(std::function<void()> work)
{
    if (m_ended) {
        qWarning() << "Database: work handed to a transaction that has ended is dropped";
        return;
    }
    m_waiting.push_back(std::move(work));
}
