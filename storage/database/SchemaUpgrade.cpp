/*
 * Works on an open database file in separate passes that share no state but the file itself. The
 * upgrade list runs as one transaction and hands its first real failure back, while a table or
 * index that cannot be created is only logged and old rows move table by table. Order matters: the
 * list drops image_cache, which createMissingTables then makes again, and both the indexes and the
 * row moves need tables such as owed_reports to exist. extractOldKey stands apart and reads key
 * text from a legacy accounts table.
 */
#include "storage/database/SchemaUpgrade.h"

#include "storage/database/Database.h"
#include "storage/database/DatabaseSchema.h"
#include "storage/database/SecretColumns.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

#include <openssl/err.h>

#include <algorithm>

namespace {

// SQLite's primary result code for an SQL error: what the statements of the
// upgrade list meet when a file already has (or never had) what they change.
constexpr int kSqlErrorResultCode = 1;

} // namespace

SchemaUpgrade::Result SchemaUpgrade::runUpgradeStatements()
{
    // Begun on the connection itself, so inTransaction() does not count it. SQLite does not nest
    // BEGIN: called with a transaction already open, this returns the error before any step has
    // run.
    QSqlDatabase& db = m_db.connection();
    if (!db.transaction())
        return {db.lastError().databaseText()};
    QString error = runSteps();
    if (error.isEmpty() && !db.commit())
        error = db.lastError().databaseText();
    if (error.isEmpty())
        return {};
    qDebug() << "Database: the upgrade failed and is rolled back:" << error;
    db.rollback(); // a refused COMMIT has rolled back already; this then only fails
    return {error};
}

QString SchemaUpgrade::runSteps()
{
    const QStringList& steps = DatabaseSchema::upgradeStatements();
    bool gapsCopied = true;
    for (int i = 0; i < steps.size(); ++i) {
        // Without a gaps table the copy fails too, but then nothing can be lost: the DROP fails
        // harmlessly and the rename turns the empty gaps2 into gaps.
        if (i == DatabaseSchema::kGapsDropStep && !gapsCopied
            && m_db.connection().tables().contains(QLatin1String("gaps"))) {
            // The rows did not reach the copy: keep the old table.
            m_db.execute(QStringLiteral("DROP TABLE gaps2"));
            // The loop's ++i moves on from 25 to 26, so both the drop and the rename are passed
            // over.
            i = DatabaseSchema::kGapsRenameStep;
            continue;
        }
        QSqlQuery q(m_db.connection());
        const bool ok = m_db.run(q, steps.at(i));
        if (!ok && q.lastError().nativeErrorCode().toInt() != kSqlErrorResultCode)
            return q.lastError().databaseText();
        if (i == DatabaseSchema::kGapsCopyStep)
            gapsCopied = ok;
    }
    return {};
}

void SchemaUpgrade::createMissingTables()
{
    const QStringList existing = m_db.connection().tables();
    for (const DatabaseSchema::Table& table : DatabaseSchema::tables()) {
        if (existing.contains(table.name))
            continue;
        // Rows and indexes listed with a table are made only together with it; a table the file
        // already has never gets them here.
        for (const QString& statement : table.statements)
            m_db.execute(statement);
    }
}

void SchemaUpgrade::createMissingIndexes()
{
    for (const QString& statement : DatabaseSchema::indexStatements())
        m_db.execute(statement);
}

void SchemaUpgrade::moveOldTables()
{
    const QStringList existing = m_db.connection().tables();
    for (const DatabaseSchema::MovedTable& old : DatabaseSchema::movedTables()) {
        if (!existing.contains(old.name))
            continue;
        // Outermost because the DROP must not outlive a lost copy: both are stored together or not
        // at all.
        Database::Transaction transaction(m_db, Database::Transaction::Nesting::Outermost);
        if (!m_db.execute(old.move) || !m_db.execute(QStringLiteral("DROP TABLE ") + old.name)) {
            qWarning() << "Database: the rows of" << old.name << "were not moved; the table stays";
            continue; // rolled back
        }
        const Database::CommitResult moved = transaction.commit();
        if (!moved.ok())
            qWarning() << "Database: the rows of" << old.name << "were not moved:" << moved.error;
    }
}

int SchemaUpgrade::versionToStamp(int version)
{
    // For example, 91 and 123 both give 124, while 130 stays 130.
    return std::max(version, DatabaseSchema::kVersion);
}

SecureBuffer SchemaUpgrade::extractOldKey(const QString& login)
{
    qDebug() << "extractOldKey";
    QByteArray secret;
    SecureBuffer key;
    {
        QSqlQuery q(m_db.connection());
        // The cast makes the key arrive as a blob: from a text value, toByteArray() would build a
        // new array, and take() would zero only that one.
        if (!m_db.run(q, QStringLiteral("SELECT iv,secret,CAST(key AS BLOB) FROM accounts "
                                        "WHERE account_name = :login"), {login}))
            return {};
        if (q.next()) {
            secret = q.value(1).toByteArray();
            key = SecretColumns::take(q.value(2));
        } else {
            // Ends the read before the same table is written. The new row holds no key, so the
            // result is still empty.
            q.finish();
            m_db.execute(QStringLiteral("INSERT OR REPLACE INTO accounts (account_name) VALUES (:login)"),
                         {login});
        }
    }
    qDebug() << "pk size:" << secret.size() << key.size();
    // The query is gone by now, so its result no longer shares these bytes; wipe() on a shared
    // array would zero only a detached copy.
    SecretColumns::wipe(secret);
    if (key.isEmpty())
        return {};

    // Line ends become CR LF, then the text after the only "&" is the key.
    const char* begin = key.data();
    const char* end = begin + key.size();
    const bool hasCrLf = std::search(begin, end, "\r\n", "\r\n" + 2) != end;
    const std::size_t lineFeeds = hasCrLf ? 0 : std::size_t(std::count(begin, end, '\n'));
    // The loop below writes without a bounds check, so this size must match its condition exactly:
    // "k\nA&B\nC" has 7 bytes and 2 line feeds, which needs 9, and yields "B\r\nC".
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
    // If "&" is the last character the key is empty, which a caller cannot tell from a failure.
    const char* second = std::find(tBegin, tEnd, '&') + 1;
    return SecureBuffer(second, std::size_t(tEnd - second));
}
