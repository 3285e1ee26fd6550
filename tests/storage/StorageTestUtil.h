#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the storage tests share: command-line shells on database files and
// small key helpers.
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

// The account database file that a key maps to (db/<name>.sqlite).
QString accountFile(const QString& appDir, const QByteArray& key);

// Test classes run by main.cpp.
int runSqlCipherDriverTests(int argc, char** argv);
int runSQLiteManagerTests(int argc, char** argv);
int runAccountSecretsTests(int argc, char** argv);
