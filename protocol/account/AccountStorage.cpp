/*
 * Moves the account's data between memory and the stores behind m_tables. The methods here test
 * m_tables first: without tables a read comes back empty, a write does nothing, and a call that
 * reports a result returns the noStorage text. openDatabase has to succeed before the store and
 * load calls, which work on the open database. Each store call puts its writes in one
 * Database::Transaction and returns what the commit says. The own login, ids and public signing
 * key pass through the static User record, the secret keys through AccountKeys.
 */
#include "protocol/account/AccountStorage.h"

#include "core/Crypto.h"
#include "model/User.h"
#include "protocol/account/AccountKeys.h"
#include "storage/account/AccountSecrets.h"
#include "storage/account/SessionKeyFile.h"
#include "storage/contacts/ContactTable.h"
#include "storage/messages/MessageTable.h"

#include <QCoreApplication>

namespace {

QString noStorage()
{
    return QCoreApplication::translate("AccountSession", "No storage for the account.");
}

} // namespace

SecureBuffer AccountStorage::sessionKey() const
{
    return m_tables ? m_tables.sessionKey->load() : SecureBuffer();
}

void AccountStorage::saveSessionKey(const SecureBuffer& key)
{
    if (m_tables)
        m_tables.sessionKey->save(key);
}

void AccountStorage::forgetSession()
{
    if (!m_tables)
        return;
    // The contacts' key hashes are stopped while the database is still open, ahead of the close.
    m_tables.contacts->stopKeyHashes();
    m_tables.database->close();
    m_tables.sessionKey->clear();
}

void AccountStorage::closeDatabase()
{
    if (m_tables)
        m_tables.database->close();
}

QString AccountStorage::openDatabase(const QString& login, const SecureBuffer& homeKey, bool& newDatabase)
{
    if (!m_tables)
        return noStorage();
    SecureBuffer forStorage = homeKey.copy();
    // open takes a bare pointer without a length, so a key that is not exactly kAesKeySize bytes
    // must be turned away before the call.
    if (forStorage.size() != std::size_t(kAesKeySize) || !m_tables.database->open(login, forStorage.data(), newDatabase)) {
        const QString error = m_tables.database->errorString();
        // An empty text means success to the caller, so a failure without a text of its own gets
        // this one.
        return error.isEmpty() ? QStringLiteral("Unknown database error") : error;
    }
    return {};
}

void AccountStorage::completeAccount()
{
    if (!m_tables)
        return;
    AccountSecrets& account = *m_tables.account;
    // Only gaps are filled: an empty login or a zero id counts as unknown, and a value the session
    // already has wins over the stored one.
    if (User::getMyLogin().isEmpty())
        User::setMyLogin(account.login());
    if (!User::getMyDeviceId())
        User::setMyDeviceId(account.deviceId());
    if (!User::getMyId())
        User::setMyId(account.userId());
}

Database::CommitResult AccountStorage::storeAccount(quint64 clientMessageId)
{
    if (!m_tables)
        return {noStorage()};
    Database::Transaction transaction(m_tables.database);
    // Comes before saveAccount, which writes the whole row from User: a login or id still unknown
    // there would otherwise replace the stored one with an empty or zero value.
    completeAccount();
    m_tables.account->saveAccount(User::getMyLogin(), User::getMyId(), User::getMyDeviceId());
    m_tables.messages->setAutoincrement(clientMessageId);
    return transaction.commit();
}

Database::CommitResult AccountStorage::storeAccountWithKeys(const AccountKeys& keys)
{
    if (!m_tables)
        return {noStorage()};
    Database::Transaction transaction(m_tables.database);
    completeAccount();
    AccountSecrets& account = *m_tables.account;
    account.saveAccount(User::getMyLogin(), User::getMyId(), User::getMyDeviceId());
    account.saveRsaKey(keys.deviceKey());
    account.saveEd25519Public(User::getMySigningKey());
    // With no signing secret in memory the private key is not written, so a stored one is not
    // replaced by an empty one.
    if (!keys.signingSecret().isEmpty())
        account.saveEd25519Private(keys.signingSecret());
    return transaction.commit();
}

Database::CommitResult AccountStorage::storeSigningKey(const AccountKeys& keys)
{
    if (!m_tables)
        return {noStorage()};
    Database::Transaction transaction(m_tables.database);
    m_tables.account->saveEd25519Private(keys.signingSecret());
    m_tables.account->saveEd25519Public(User::getMySigningKey());
    return transaction.commit();
}

void AccountStorage::loadKeys(AccountKeys& keys)
{
    if (!m_tables)
        return;
    AccountSecrets& account = *m_tables.account;
    keys.setDeviceKey(EvpPkeyPtr(account.rsaKey()));
    keys.setSigningSecret(account.ed25519Private());
    User::setMySigningKey(account.ed25519Public());
}
