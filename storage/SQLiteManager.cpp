/*
 * Ties the database, its tables, the key hashing and the picture cleanup together over the life of
 * a session. init() must run before the first open, because it installs the listener that starts
 * the cleanup. Transactions begun by name are kept on a stack until they are ended or the database
 * closes.
 */
#include "storage/SQLiteManager.h"

#include "storage/contacts/DeviceKeyHashes.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>

namespace {

// One day: 24 * 60 * 60 * 1000.
constexpr int kCleanupIntervalMs = 86400000;

} // namespace

SQLiteManager::SQLiteManager() = default;

SQLiteManager::~SQLiteManager()
{
    // The listener goes first, so that the close() below cannot reach it during destruction; the
    // contact table lets go of the hashes before they are deleted.
    m_db.setOpenListener({});
    m_contacts.setKeyHashes(nullptr);
    delete m_hashes;
    m_hashes = nullptr;
    close();
}

void SQLiteManager::init()
{
    // The timer doubles as the mark that init() has run; a second call would connect everything
    // twice.
    if (m_cleanupTimer)
        return;
    m_cleanupTimer = new QTimer(this);
    m_cleanupTimer->setInterval(kCleanupIntervalMs);
    m_db.registerConnection();
    m_hashes = new DeviceKeyHashes(this);
    m_contacts.setKeyHashes(m_hashes);
    connect(m_hashes, &DeviceKeyHashes::finished, this, &SQLiteManager::saveUserKeyHashes);
    connect(m_cleanupTimer, &QTimer::timeout, this, &SQLiteManager::removeOldImageCache);
    // Whoever opens the file: old pictures go at once and then daily while it is open.
    m_db.setOpenListener([this](bool opened) {
        if (!opened) {
            m_cleanupTimer->stop();
            return;
        }
        removeOldImageCache();
        m_cleanupTimer->start();
    });
}

bool SQLiteManager::initDatabase(const QString& name, char* home_key, bool& newDatabase)
{
    return m_db.open(name, home_key, newDatabase);
}

void SQLiteManager::beginTransaction()
{
    m_openTransactions.push_back(std::make_unique<Database::Transaction>(m_db));
}

bool SQLiteManager::endTransaction()
{
    if (m_openTransactions.empty())
        return false;
    // Taken off the stack before it commits. After begin A, begin B, the first end commits B and
    // the second A.
    const std::unique_ptr<Database::Transaction> latest = std::move(m_openTransactions.back());
    m_openTransactions.pop_back();
    return latest->commit().ok(); // a failure is logged by the database
}

void SQLiteManager::close()
{
    // What the open ones hold is kept: committed innermost first.
    while (!m_openTransactions.empty())
        endTransaction();
    m_db.close();
}

void SQLiteManager::closeSession()
{
    // Hashing stops before the database closes, and the session key file is cleared last.
    m_contacts.stopKeyHashes();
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
    // Taken even while the database is closed, so old hashes do not wait for the next session.
    const QMap<quint32, QString> hashes = m_hashes->takeHashes();
    if (m_db.isOpen() && !m_contacts.saveKeyHashes(hashes))
        qWarning() << "The device key hashes of" << hashes.size() << "contacts were not stored";
}

void SQLiteManager::exportHistory(const QString& filepath, char* password, int password_len)
{
    // A negative length counts as 0. The buffer belongs to passphrase from here on, so the caller
    // must not use it again.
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
