#pragma once

#include <QString>

class SecureBuffer;

class Database;
class MessageTable;

// The account's message history saved to, and loaded from, a file of its own:
// an SQLCipher database keyed with the user's passphrase, holding one table
// "messages". Both runs use a second connection ("IMPORTConnection") made
// afresh and removed at their end; the account database stays open.
class HistoryExport
{
public:
    struct Result
    {
        int totalCount = 0;  // import: rows with a known status
        int count = 0;       // rows written (export) or stored (import)
        QString error;       // empty on success
    };

    HistoryExport(Database& account, MessageTable& messages) : m_account(account), m_messages(messages) {}

    // Every message with a server id. An empty passphrase is refused: the
    // file would hold the history in the clear.
    Result exportTo(const QString& path, const SecureBuffer& passphrase);
    // Rows whose server id is already stored are counted but not stored
    // again. Nothing in the file can vouch for a signature, so imported
    // messages are not marked verified. All rows are stored in one
    // transaction: when it cannot be committed none is, and the error says so.
    Result importFrom(const QString& path, const SecureBuffer& passphrase);

    // True when the file does not start like a plain SQLite database.
    static bool looksEncrypted(const QString& path);

private:
    // Writes the file; false (with the error set) when the caller must remove it.
    bool writeFile(const QString& path, const SecureBuffer& passphrase, Result& result);

    Database& m_account;
    MessageTable& m_messages;
};
