#pragma once

#include "core/SecureBuffer.h"
#include "protocol/account/AccountTables.h"
#include "storage/database/Database.h"

#include <QString>

class AccountKeys;

// What the account's session keeps on this machine: the session-key file,
// the account database it opens and closes, and the account's own rows and
// keys in it. Each store is one transaction whose result says whether it is
// on disk. Worker thread only.
class AccountStorage
{
public:
    // All tables or none: without them nothing is kept and nothing opens.
    void setTables(const AccountTables& tables) { m_tables = tables ? tables : AccountTables(); }
    const AccountTables& tables() const { return m_tables; }
    explicit operator bool() const { return bool(m_tables); }

    SecureBuffer sessionKey() const;
    void saveSessionKey(const SecureBuffer& key);
    // The database closed and the session key forgotten: the next start
    // signs in again.
    void forgetSession();
    void closeDatabase();

    // Opens the account's database with a copy of homeKey (the database wipes
    // what it is given); the error text, empty once it is open.
    QString openDatabase(const QString& login, const SecureBuffer& homeKey, bool& newDatabase);
    // The last open failed for a cause that may pass (a full disk, an I/O error, a lock).
    bool openMayPass() const { return m_tables && m_tables.database->openMayPass(); }
    // The own login and ids, from storage where the session does not know them yet.
    void completeAccount();
    // The account's row and the next local message id.
    Database::CommitResult storeAccount(quint64 clientMessageId);
    // The account's row with the keys of the device and the account.
    Database::CommitResult storeAccountWithKeys(const AccountKeys& keys);
    // The account's signing key pair, made again from the password.
    Database::CommitResult storeSigningKey(const AccountKeys& keys);
    // The device and signing keys kept in the open database, into keys and
    // the own user's record.
    void loadKeys(AccountKeys& keys);

private:
    AccountTables m_tables;
};
