/*
 * Holds one named connection for the object's lifetime: the constructor replaces a leftover of
 * that name, open keys the connection before its first statement, and the destructor gives it up.
 * As the name is shared, two such objects must not live at once.
 */
#include "storage/export/ExportConnection.h"

#include "core/SecureBuffer.h"
#include "storage/driver/SqlCipherDriver.h"

#include <QSqlQuery>

namespace {
const QString kConnection = QStringLiteral("IMPORTConnection");
}

ExportConnection::ExportConnection()
{
    if (QSqlDatabase::contains(kConnection))
        QSqlDatabase::removeDatabase(kConnection);
    SqlCipherDriver::registerDriver();
    m_db = QSqlDatabase::addDatabase(QLatin1String(SqlCipherDriver::kDriverName), kConnection);
}

ExportConnection::~ExportConnection()
{
    m_db.close();
    // removeDatabase expects no QSqlDatabase copy to be left, so the member lets go first.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(kConnection);
}

bool ExportConnection::open(const QString& path, const SecureBuffer& passphrase)
{
    m_db.setDatabaseName(path);
    if (!m_db.open())
        return false;
    auto* driver = qobject_cast<SqlCipherDriver*>(m_db.driver());
    if (!driver || !driver->setKey(passphrase.data(), int(passphrase.size())))
        return false;
    // Fails with a wrong key or on a file that is no database: the first read tells.
    QSqlQuery(m_db).exec(QStringLiteral("PRAGMA journal_mode = MEMORY;"));
    return true;
}
