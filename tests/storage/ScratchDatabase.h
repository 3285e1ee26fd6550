#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class Database;

// A throw-away account database for tests of the table classes: a folder of
// its own made the program folder, a random key, and a Database on it without
// the storage service (whose connection would be the same default one, so the
// service is kept from starting until finish()).
class ScratchDatabase
{
public:
    ScratchDatabase();
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    // A new database on a new key; false with errorString() when it did not open.
    bool start();
    // Opens the same file again, e.g. after db().close().
    bool reopen();
    // Closes and removes the file and lets the storage service start again.
    void finish();

    Database& db() { return *m_db; }
    QByteArray key() const { return m_key; }
    QString file() const;
    QString errorString() const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Database> m_db;
    QByteArray m_key;
};
