#include "storage/SQLiteManager.h"

#include "storage/contacts/DeviceKeyHashes.h"

#include <QTimer>

#include <algorithm>

namespace {

constexpr int kCleanupIntervalMs = 86400000;

} // namespace

SQLiteManager::SQLiteManager() = default;

SQLiteManager::~SQLiteManager()
{
    m_contacts.setKeyHashes(nullptr);
    delete m_hashes;
    m_hashes = nullptr;
    close();
}

void SQLiteManager::init()
{
    if (m_cleanupTimer)
        return;
    m_cleanupTimer = new QTimer(this);
    m_cleanupTimer->setInterval(kCleanupIntervalMs);
    m_db.registerConnection();
    m_hashes = new DeviceKeyHashes(this);
    m_contacts.setKeyHashes(m_hashes);
    connect(m_hashes, &DeviceKeyHashes::finished, this, &SQLiteManager::saveUserKeyHashes);
    connect(m_cleanupTimer, &QTimer::timeout, this, &SQLiteManager::removeOldImageCache);
}

bool SQLiteManager::initDatabase(const QString& name, char* home_key, bool& newDatabase)
{
    if (m_db.isOpen())
        return true;
    if (!m_db.open(name, home_key, newDatabase))
        return false;
    removeOldImageCache();
    if (m_cleanupTimer)
        m_cleanupTimer->start();
    return true;
}

void SQLiteManager::close()
{
    if (m_cleanupTimer)
        m_cleanupTimer->stop();
    m_db.close();
}

void SQLiteManager::closeSession()
{
    if (m_hashes)
        m_hashes->stop();
    close();
    m_session.clear();
}

void SQLiteManager::clearNonSending(quint32 chatId, int count)
{
    if (count == 0)
        m_messages.clearUnsentUploads(chatId);
}

void SQLiteManager::addUserKeyHash(uint userId, QString hash)
{
    if (m_hashes)
        m_hashes->addHash(userId, hash);
}

void SQLiteManager::saveUserKeyHashes()
{
    if (!m_hashes)
        return;
    const QMap<quint32, QString> hashes = m_hashes->takeHashes();
    if (m_db.isOpen())
        m_contacts.saveKeyHashes(hashes);
}

void SQLiteManager::exportHistory(const QString& filepath, char* password, int password_len)
{
    const SecureBuffer passphrase = SecureBuffer::adopt(password, std::size_t(std::max(password_len, 0)));
    const HistoryExport::Result result = m_export.exportTo(filepath, passphrase);
    emit exportFinished(result.count, result.error);
}

void SQLiteManager::importHistory(const QString& filepath, char* password, int password_len)
{
    const SecureBuffer passphrase = SecureBuffer::adopt(password, std::size_t(std::max(password_len, 0)));
    const HistoryExport::Result result = m_export.importFrom(filepath, passphrase);
    emit importFinished(result.totalCount, result.count, result.error);
}
