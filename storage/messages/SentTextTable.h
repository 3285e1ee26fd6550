#pragma once

#include <QByteArray>
#include <QString>

class Database;

// The encrypted texts the own messages went out with while they wait for
// their server id ("sent_texts"), one SHA-256 digest a send: the server's
// copy of a message whose answer was lost is known by the text this device
// sent, also after a restart, never by its words (another device of the
// account may send the same words). A message's rows go when it takes its
// id.
class SentTextTable
{
public:
    explicit SentTextTable(Database& db) : m_db(db) {}

    // The digest of an encrypted text as sent (base64, as the server gives it back).
    static QByteArray digest(const QString& encryptedText);

    // The message went out with this encrypted text.
    void add(quint64 localId, const QString& encryptedText);
    // The message took its id: what it went out with is of no more use.
    void forget(quint64 localId);

private:
    Database& m_db;
};
