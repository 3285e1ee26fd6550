/*
 * Stores a SHA-256 digest of each sent text beside the message's local id, and deletes by that id.
 */
#include "storage/messages/SentTextTable.h"

#include "storage/database/Database.h"

#include <QCryptographicHash>

QByteArray SentTextTable::digest(const QString& encryptedText)
{
    return QCryptographicHash::hash(encryptedText.toUtf8(), QCryptographicHash::Sha256);
}

void SentTextTable::add(quint64 localId, const QString& encryptedText)
{
    // Local id 0 or an empty text leaves no row; all empty texts would share one digest.
    if (localId == 0 || encryptedText.isEmpty())
        return;
    m_db.runPrepared(QStringLiteral("INSERT OR IGNORE INTO sent_texts (digest, local_id) VALUES (:digest, :id)"),
                     {digest(encryptedText), localId});
}

void SentTextTable::forget(quint64 localId)
{
    m_db.runPrepared(QStringLiteral("DELETE FROM sent_texts WHERE local_id = :id"), {localId});
}
