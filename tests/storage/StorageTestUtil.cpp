/*
 * Gives the storage tests outside access to a database, through a command-line shell or plain SQL
 * on the default connection, and sets up the storage service on a new folder. The SQL helpers work
 * on whatever database that connection has open, so one must be opened first.
 */
#include "tests/storage/StorageTestUtil.h"

#include "core/AppDir.h"
#include "core/platform/DataProtection.h"
#include "storage/SQLiteManager.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include "tests/support/Waits.h"

ShellResult runShell(const QString& program, const QString& path, const QString& script)
{
    QProcess p;
    p.start(program, {QStringLiteral("-batch"), path});
    ShellResult r;
    // A program that cannot be started leaves the result at its defaults, with exit code -1 and no
    // output.
    if (!p.waitForStarted(TestWait::kEvent))
        return r;
    p.write(script.toUtf8());
    // The end of input tells the shell that the script is over; without it the shell would wait
    // for more until the timeout.
    p.closeWriteChannel();
    p.waitForFinished(TestWait::kEvent);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

ShellResult cipherShell(const QString& path, const QByteArray& key, const QString& script)
{
    // The key is passed as base64 text, which has no quote character and so needs no escaping
    // inside the SQL literal.
    return runShell(QStringLiteral("sqlcipher"), path,
                    QStringLiteral("PRAGMA key = '%1';\n").arg(QString::fromLatin1(key.toBase64()))
                        + script);
}

QStringList lines(const ShellResult& r)
{
    return r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QByteArray randomBytes(int size)
{
    QByteArray b(size, '\0');
    for (char& c : b)
        c = char(QRandomGenerator::global()->bounded(256));
    return b;
}

QString accountFile(const QString& appDir, const QByteArray& key)
{
    // Eight bytes of the hash make a name of 16 hex digits.
    return appDir + QStringLiteral("/db/")
        + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha512).left(8).toHex())
        + QStringLiteral(".sqlite");
}

QVariantList column(const QString& sql, const QVariantList& values)
{
    QSqlQuery q(QSqlDatabase::database());
    QVariantList out;
    q.prepare(sql);
    for (const QVariant& v : values)
        q.addBindValue(v);
    // A failed statement is printed and then yields an empty list, just like a query without rows.
    if (!q.exec())
        qWarning() << sql << q.lastError().text();
    while (q.next())
        out << q.value(0);
    return out;
}

bool execSql(const QString& sql, const QVariantList& values)
{
    QSqlQuery q(QSqlDatabase::database());
    q.prepare(sql);
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec())
        qWarning() << sql << q.lastError().text();
    return q.isActive();
}

SQLiteManager* openFreshStorage(const QString& folder, QByteArray* keyOut)
{
    appDir = folder;
    DataProtection::setKeyFilePathForTesting(folder + QStringLiteral("/dp.key"));
    SQLiteManager::resetForTesting();
    SQLiteManager* storage = SQLiteManager::instance();
    storage->init();
    QByteArray key = randomBytes(32);
    if (keyOut)
        *keyOut = key;
    // The caller's copy is taken before this. The call to key.data() detaches the array, so a
    // change to the buffer during opening does not reach keyOut.
    bool newDatabase = false;
    return storage->initDatabase(QString(), key.data(), newDatabase) ? storage : nullptr;
}
