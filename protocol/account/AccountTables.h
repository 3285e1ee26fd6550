#pragma once

class AccountSecrets;
class ContactTable;
class Database;
class MessageTable;
class SessionKeyFile;

// What the account's session keeps in storage: the database it opens and
// closes, the account's own rows, the session-key file, the contacts' keys
// and the next local message id. Owned by the storage service and used on
// its (the worker) thread. All or none are set: without them nothing is
// kept and a login cannot complete.
struct AccountTables
{
    Database* database = nullptr;
    AccountSecrets* account = nullptr;
    SessionKeyFile* sessionKey = nullptr;
    ContactTable* contacts = nullptr;
    MessageTable* messages = nullptr;

    explicit operator bool() const { return database && account && sessionKey && contacts && messages; }
};
