#pragma once

#include <QHash>
#include <QList>
#include <QSqlDriver>
#include <QSqlError>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;
class SqlCipherResult;

// Qt SQL driver over the SQLCipher C library, registered as "QSQLCIPHER".
// One driver object owns one sqlite3 connection; every QSqlDatabase
// connection (default, "IMPORTConnection", ...) gets a driver of its own.
//
// Connect options (semicolon separated): "QSQLITE_BUSY_TIMEOUT=<ms>"
// (default 5000) and "QSQLITE_OPEN_READONLY".
//
// The native error code of every QSqlError is the primary SQLite result code
// as decimal text (5 = SQLITE_BUSY, 26 = SQLITE_NOTADB, ...).
class SqlCipherDriver : public QSqlDriver
{
    Q_OBJECT
    friend class SqlCipherResult;

public:
    static constexpr const char* kDriverName = "QSQLCIPHER";

    // Makes the driver known to QSqlDatabase; safe to call more than once.
    static void registerDriver();
    // The Qt type of a column declared with this SQL type name (affinity rules).
    static QVariant::Type declaredType(const QString& declared);

    explicit SqlCipherDriver(QObject* parent = nullptr);
    ~SqlCipherDriver() override;

    bool hasFeature(DriverFeature feature) const override;
    bool open(const QString& db, const QString& user, const QString& password,
              const QString& host, int port, const QString& options) override;
    void close() override;
    QSqlResult* createResult() const override;
    QVariant handle() const override;

    bool beginTransaction() override;
    bool commitTransaction() override;
    bool rollbackTransaction() override;

    QStringList tables(QSql::TableType type) const override;
    QSqlRecord record(const QString& tableName) const override;
    QSqlIndex primaryIndex(const QString& tableName) const override;
    QString escapeIdentifier(const QString& identifier, IdentifierType type) const override;

    // Keys the open connection with a passphrase (the bytes SQLCipher runs
    // through its key derivation), exactly as "PRAGMA key = '<bytes>'" does,
    // without the secret ever becoming SQL text. False with lastError() set
    // when the connection is closed or the library refuses the key.
    bool setKey(const char* passphrase, int size);

    sqlite3* connection() const { return m_handle; }

    // An error carrying the connection's current message and result code.
    QSqlError makeError(const QString& driverText, QSqlError::ErrorType type, int resultCode) const;

private:
    bool runSimple(const char* sql, const QString& failureText);
    void registerResult(SqlCipherResult* result) const;
    void unregisterResult(SqlCipherResult* result) const;
    // Compiled statements are kept by their SQL text and handed out again, so
    // that the fresh query each storage operation builds skips the compile.
    sqlite3_stmt* takeStatement(const QString& sql) const;
    void recycleStatement(const QString& sql, sqlite3_stmt* stmt) const;
    void clearStatementCache() const;

    sqlite3* m_handle = nullptr;
    mutable QList<SqlCipherResult*> m_results;
    mutable QHash<QString, sqlite3_stmt*> m_statementCache;
};
