/*
 * Opens a database file under a fresh random key for one test and deletes it afterwards. The key
 * also determines the file name, so it is kept for reopening and for removal.
 */
#include "tests/storage/ScratchDatabase.h"

#include "core/AppDir.h"
#include "storage/SQLiteManager.h"
#include "storage/database/Database.h"
#include "tests/storage/StorageTestUtil.h"

#include <QFile>

ScratchDatabase::ScratchDatabase() = default;

ScratchDatabase::~ScratchDatabase()
{
    finish();
}

bool ScratchDatabase::start()
{
    // Has to run before m_key changes, because file() derives the old file's name from it.
    finish();
    SQLiteManager::destroyInstance();
    appDir = m_dir.path();
    m_db = std::make_unique<Database>();
    m_db->registerConnection();
    m_key = randomBytes(32);
    return reopen();
}

bool ScratchDatabase::reopen()
{
    QByteArray key = m_key;   // open wipes what it is given
    bool fresh = false;
    return m_db->open(QString(), key.data(), fresh);
}

void ScratchDatabase::finish()
{
    if (m_db) {
        // The database is closed before its file is removed.
        m_db.reset();
        QFile::remove(file());
    }
    SQLiteManager::resetForTesting();
}

QString ScratchDatabase::file() const
{
    return accountFile(m_dir.path(), m_key);
}

QString ScratchDatabase::errorString() const
{
    return m_db ? m_db->errorString() : QStringLiteral("no database");
}
