#include "storage/database/SchemaUpgrade.h"

#include "storage/database/Database.h"
#include "storage/database/DatabaseSchema.h"
#include "storage/database/SecretColumns.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

#include <openssl/err.h>

#include <algorithm>

void SchemaUpgrade::runUpgradeStatements()
{
    QSqlDatabase& db = m_db.connection();
    db.transaction();
    const QStringList& steps = DatabaseSchema::upgradeStatements();
    bool gapsCopied = true;
    for (int i = 0; i < steps.size(); ++i) {
        if (i == DatabaseSchema::kGapsDropStep && !gapsCopied && db.tables().contains(QLatin1String("gaps"))) {
            // The rows did not reach the copy: keep the old table.
            m_db.execute(QStringLiteral("DROP TABLE gaps2"));
            i = DatabaseSchema::kGapsRenameStep;
            continue;
        }
        const bool ok = m_db.execute(steps.at(i));
        if (i == DatabaseSchema::kGapsCopyStep)
            gapsCopied = ok;
    }
    if (!db.commit())
        qDebug() << "Database:" << db.lastError().text();
}

void SchemaUpgrade::createMissingTables()
{
    const QStringList existing = m_db.connection().tables();
    for (const DatabaseSchema::Table& table : DatabaseSchema::tables()) {
        if (existing.contains(table.name))
            continue;
        for (const QString& statement : table.statements)
            m_db.execute(statement);
    }
}

void SchemaUpgrade::createMissingIndexes()
{
    for (const QString& statement : DatabaseSchema::indexStatements())
        m_db.execute(statement);
}

SecureBuffer SchemaUpgrade::extractOldKey(const QString& login)
{
    qDebug() << "extractOldKey";
    QByteArray secret;
    SecureBuffer key;
    {
        QSqlQuery q(m_db.connection());
        if (!m_db.run(q, QStringLiteral("SELECT iv,secret,CAST(key AS BLOB) FROM accounts "
                                        "WHERE account_name = :login"), {login}))
            return {};
        if (q.next()) {
            secret = q.value(1).toByteArray();
            key = SecretColumns::take(q.value(2));
        } else {
            q.finish();
            m_db.execute(QStringLiteral("INSERT OR REPLACE INTO accounts (account_name) VALUES (:login)"),
                         {login});
        }
    }
    qDebug() << "pk size:" << secret.size() << key.size();
    SecretColumns::wipe(secret);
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
