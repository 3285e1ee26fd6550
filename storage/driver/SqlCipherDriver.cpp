/*
 * Runs Qt SQL connections on sqlite3 handles: open() creates the handle, setKey() has to follow
 * before the first read of an encrypted file, and close() gives the handle back. Results made by
 * createResult() register here, so that close() can take their statements away before the handle
 * goes. Statements they release land in a cache keyed by SQL text, and the next prepare of the
 * same text takes one out. Schema lookups run as ordinary queries on results of this same driver.
 */
#include "storage/driver/SqlCipherDriver.h"

#include "storage/driver/SqlCipherResult.h"
#include "storage/driver/WipingAllocator.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <sqlcipher/sqlite3.h>

namespace {

constexpr int kDefaultBusyTimeoutMs = 5000;
constexpr int kStatementCacheSize = 64;

} // namespace

// The checks run in order on the lower-cased text and the first match wins: "BIGINT" gives
// LongLong, "DOUBLE" gives Double, while "VARCHAR(20)" and the empty declaration of an expression
// column give String. This describes fields; SqlCipherResult::data() goes by the stored value
// instead.
QVariant::Type SqlCipherDriver::declaredType(const QString& declared)
{
    const QString t = declared.toLower();
    if (t.contains(QLatin1String("int")))
        return QVariant::LongLong;
    if (t.contains(QLatin1String("real")) || t.contains(QLatin1String("floa"))
        || t.contains(QLatin1String("doub")))
        return QVariant::Double;
    if (t.contains(QLatin1String("blob")))
        return QVariant::ByteArray;
    return QVariant::String;
}

void SqlCipherDriver::registerDriver()
{
    // Registering again would replace the creator, which belongs to QSqlDatabase once it is
    // registered.
    if (!QSqlDatabase::isDriverAvailable(QLatin1String(kDriverName)))
        QSqlDatabase::registerSqlDriver(QLatin1String(kDriverName),
                                        new QSqlDriverCreator<SqlCipherDriver>);
}

SqlCipherDriver::SqlCipherDriver(QObject* parent)
    : QSqlDriver(parent)
{
    // Before the first connection starts SQLite.
    if (!WipingAllocator::install())
        qWarning("SQLite was started before its wiping allocator could be installed");
}

SqlCipherDriver::~SqlCipherDriver()
{
    close();
}

bool SqlCipherDriver::hasFeature(DriverFeature feature) const
{
    // QuerySize is left out because the row count is unknown before stepping, and
    // NamedPlaceholders because bindAll() binds by position; Qt then rewrites ":name" to "?".
    switch (feature) {
    case Transactions:
    case BLOB:
    case Unicode:
    case PreparedQueries:
    case PositionalPlaceholders:
    case LastInsertId:
    case SimpleLocking:
    case LowPrecisionNumbers:
    case FinishQuery:
        return true;
    default:
        return false;
    }
}

QSqlError SqlCipherDriver::makeError(const QString& driverText, QSqlError::ErrorType type,
                                     int resultCode) const
{
    // The low byte is the primary code: the extended code 261 gives 261 & 0xff = 5. Without a
    // handle the text comes from the code alone.
    const int code = resultCode & 0xff;
    const QString text = m_handle ? QString::fromUtf8(sqlite3_errmsg(m_handle))
                                  : QString::fromUtf8(sqlite3_errstr(code));
    return QSqlError(driverText, text, type, QString::number(code));
}

bool SqlCipherDriver::open(const QString& db, const QString&, const QString&, const QString&,
                           int, const QString& options)
{
    if (isOpen())
        close();

    int busyTimeout = kDefaultBusyTimeoutMs;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const QStringList opts = options.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& raw : opts) {
        const QString opt = raw.trimmed();
        if (opt.startsWith(QLatin1String("QSQLITE_BUSY_TIMEOUT="))) {
            bool ok = false;
            // "QSQLITE_BUSY_TIMEOUT=200" gives 200; a value such as "abc" or "-1" leaves the
            // timeout as it was.
            const int v = opt.mid(opt.indexOf(QLatin1Char('=')) + 1).toInt(&ok);
            if (ok && v >= 0)
                busyTimeout = v;
        } else if (opt == QLatin1String("QSQLITE_OPEN_READONLY")) {
            // Replaces both flags, so a missing file makes the open fail instead of being created.
            flags = SQLITE_OPEN_READONLY;
        }
    }

    const int rc = sqlite3_open_v2(QFile::encodeName(db).constData(), &m_handle,
                                   flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite may hand back a handle even when opening fails, so its message is read first and
        // the handle closed afterwards; closing a null handle does nothing.
        setLastError(makeError(tr("Error opening database"), QSqlError::ConnectionError, rc));
        sqlite3_close(m_handle);
        m_handle = nullptr;
        setOpenError(true);
        return false;
    }
    sqlite3_busy_timeout(m_handle, busyTimeout);
    setOpen(true);
    setOpenError(false);
    return true;
}

void SqlCipherDriver::close()
{
    if (!m_handle)
        return;
    // The order matters: finalize() hands statements back to the cache, so the cache is emptied
    // after this loop, and sqlite3_close() refuses with SQLITE_BUSY while a statement is left. The
    // results stay registered without a statement until they are destroyed.
    const auto results = m_results;
    for (SqlCipherResult* r : results)
        r->finalize();
    clearStatementCache();
    if (sqlite3_close(m_handle) != SQLITE_OK)
        setLastError(makeError(tr("Error closing database"), QSqlError::ConnectionError,
                               sqlite3_errcode(m_handle)));
    m_handle = nullptr;
    setOpen(false);
    setOpenError(false);
}

QSqlResult* SqlCipherDriver::createResult() const
{
    return new SqlCipherResult(this);
}

QVariant SqlCipherDriver::handle() const
{
    // Wrapped as void*, so a caller has to unpack it as void* and not as sqlite3*.
    return QVariant::fromValue(static_cast<void*>(m_handle));
}

bool SqlCipherDriver::setKey(const char* passphrase, int size)
{
    if (!m_handle) {
        setLastError(QSqlError(tr("Database is not open"), QString(),
                               QSqlError::ConnectionError, QString::number(SQLITE_MISUSE)));
        return false;
    }
    // The key is not tested here: SQLCipher accepts a wrong one, which then shows up as
    // SQLITE_NOTADB at the first read.
    const int rc = sqlite3_key(m_handle, passphrase, size);
    if (rc != SQLITE_OK) {
        setLastError(makeError(tr("Unable to set the key"), QSqlError::ConnectionError, rc));
        return false;
    }
    return true;
}

bool SqlCipherDriver::runSimple(const char* sql, const QString& failureText)
{
    if (!m_handle)
        return false;
    const int rc = sqlite3_exec(m_handle, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        setLastError(makeError(failureText, QSqlError::TransactionError, rc));
        return false;
    }
    return true;
}

bool SqlCipherDriver::beginTransaction()
{
    return runSimple("BEGIN", tr("Unable to begin transaction"));
}

bool SqlCipherDriver::commitTransaction()
{
    return runSimple("COMMIT", tr("Unable to commit transaction"));
}

bool SqlCipherDriver::rollbackTransaction()
{
    return runSimple("ROLLBACK", tr("Unable to rollback transaction"));
}

QStringList SqlCipherDriver::tables(QSql::TableType type) const
{
    QStringList result;
    if (!isOpen())
        return result;
    QStringList kinds;
    // The underscore is escaped because LIKE takes a bare one as any character: "sqlite_sequence"
    // is filtered out, a table named "sqliteX1" stays.
    if (type & QSql::Tables)
        kinds << QStringLiteral("type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
    if (type & QSql::Views)
        kinds << QStringLiteral("type = 'view'");
    if (type & QSql::SystemTables)
        kinds << QStringLiteral("(type = 'table' AND name LIKE 'sqlite\\_%' ESCAPE '\\')");
    if (!kinds.isEmpty()) {
        QSqlQuery q(createResult());
        q.setForwardOnly(true);
        if (q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE ")
                   + kinds.join(QLatin1String(" OR ")))) {
            while (q.next())
                result << q.value(0).toString();
        }
    }
    // The schema table has no row for itself, so the query above cannot return it.
    if ((type & QSql::SystemTables) && !result.contains(QLatin1String("sqlite_master")))
        result << QStringLiteral("sqlite_master");
    return result;
}

QSqlRecord SqlCipherDriver::record(const QString& tableName) const
{
    QSqlRecord rec;
    if (!isOpen())
        return rec;
    QSqlQuery q(createResult());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)")
                .arg(escapeIdentifier(tableName, TableName))))
        return rec;
    // cid, name, type, notnull, dflt_value, pk
    while (q.next()) {
        const QVariant::Type type = declaredType(q.value(2).toString());
        QSqlField field(q.value(1).toString(), type, tableName);
        field.setRequired(q.value(3).toInt() != 0);
        field.setDefaultValue(q.value(4));
        // pk is 0 outside the primary key, otherwise the column's position in it counted from 1.
        field.setAutoValue(q.value(5).toInt() != 0 && type == QVariant::LongLong);
        rec.append(field);
    }
    return rec;
}

QSqlIndex SqlCipherDriver::primaryIndex(const QString& tableName) const
{
    QSqlIndex index(tableName);
    if (!isOpen())
        return index;
    QSqlQuery q(createResult());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)")
                .arg(escapeIdentifier(tableName, TableName))))
        return index;
    while (q.next()) {
        if (q.value(5).toInt() != 0)
            index.append(QSqlField(q.value(1).toString(), declaredType(q.value(2).toString()),
                                   tableName));
    }
    return index;
}

QString SqlCipherDriver::escapeIdentifier(const QString& identifier, IdentifierType) const
{
    QString escaped = identifier;
    // Doubling inner quotes keeps the name one identifier: a"b becomes "a""b".
    escaped.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

void SqlCipherDriver::registerResult(SqlCipherResult* result) const
{
    m_results.append(result);
}

void SqlCipherDriver::unregisterResult(SqlCipherResult* result) const
{
    m_results.removeOne(result);
}

sqlite3_stmt* SqlCipherDriver::takeStatement(const QString& sql) const
{
    // Taking removes the entry, so two live queries with the same text never share a statement;
    // the second gets null and compiles its own.
    return m_statementCache.take(sql);
}

void SqlCipherDriver::recycleStatement(const QString& sql, sqlite3_stmt* stmt) const
{
    if (!stmt)
        return;
    // The bindings point into buffers of the result that gives the statement back, so they are
    // dropped before those buffers go.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    // A full cache evicts nothing: with 64 texts stored, a statement for a 65th is finalized. A
    // duplicate text is finalized too, since inserting it would lose the pointer already stored.
    if (!m_handle || m_statementCache.contains(sql) || m_statementCache.size() >= kStatementCacheSize) {
        sqlite3_finalize(stmt);
        return;
    }
    m_statementCache.insert(sql, stmt);
}

void SqlCipherDriver::clearStatementCache() const
{
    for (sqlite3_stmt* stmt : qAsConst(m_statementCache))
        sqlite3_finalize(stmt);
    m_statementCache.clear();
}
