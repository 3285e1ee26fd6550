#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>

// What the storage tests share: command-line shells on database files and
// small key helpers.
class SQLiteManager;

struct ShellResult
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs `program` ("sqlcipher" or "sqlite3") on path with script on stdin.
ShellResult runShell(const QString& program, const QString& path, const QString& script);
// The sqlcipher shell keyed the way the storage keys an account database.
ShellResult cipherShell(const QString& path, const QByteArray& key, const QString& script);
// Output lines of a shell result, without blank lines.
QStringList lines(const ShellResult& r);

QByteArray randomBytes(int size);

// On the open default connection: the first column of every result row, and
// a statement's success (failures are printed).
QVariantList column(const QString& sql, const QVariantList& values = {});
bool execSql(const QString& sql, const QVariantList& values = {});

// The account database file that a key maps to (db/<name>.sqlite).
QString accountFile(const QString& appDir, const QByteArray& key);

// A new storage service in folder (the program folder from now on), started
// and opened on a new database with a random key (copied to keyOut); null
// when the open failed.
SQLiteManager* openFreshStorage(const QString& folder, QByteArray* keyOut = nullptr);
