#pragma once

#include "core/SecureBuffer.h"
#include "protocol/ServerError.h"
#include "protocol/account/AccountKeys.h"
#include "protocol/account/AccountStorage.h"
#include "protocol/account/AccountTables.h"
#include "protocol/account/KeyUpdate.h"
#include "protocol/account/StorageRetry.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

class Devices;
class PushRouter;
class RequestChannel;

// The account's session with the server: sign-up and sign-in with the
// password, resumption with the stored session key and the PIN, the steps
// after a login (database opened, keys made or loaded and published) and the
// log-out. Holds the password only from a sign-in or sign-up until its reply
// has been handled. Worker thread only.
class AccountSession : public QObject
{
    Q_OBJECT
public:
    AccountSession(RequestChannel& channel, Devices& devices, QObject* parent = nullptr);

    void registerPushes(PushRouter& router);

    void setGuid(const QByteArray& guid) { m_guid = guid; }
    void setOldGuid(const QByteArray& guid) { m_oldGuid = guid; }
    AccountKeys& keys() { return m_keys; }
    // Where the session key and the account's rows are kept; none: nothing
    // is kept and a login cannot complete.
    void setTables(const AccountTables& tables);

    bool isAuthorised() const { return m_authorised; }
    void setAuthorised(bool authorised) { m_authorised = authorised; }
    bool holdsPassword() const { return !m_password.isEmpty(); }
    // Keys made at sign-up are held until the server has confirmed them.
    bool holdsUnconfirmedKeys() const { return m_keysUnconfirmed; }
    // The password held for a reply is of no use once its connection is gone.
    void dropPassword() { m_password.clear(); }

    void signUp(const QString& login, char* pass, size_t passlen);
    void signIn(const QString& login, char* pass, size_t passlen);
    // Resumes the stored session on a new connection, or reports that there
    // is none to resume.
    void resume();
    // Resumes a session with the cached session key (64 hex digits) and, when
    // pin is not null, the PIN. authorize also names the device.
    void authorize(qulonglong deviceId, const SecureBuffer& sessionKey, const char* pin, int pinlen);
    // The PIN typed on the lock screen (adopted and wiped here), sent at once.
    void sendPinCode(char* pin, int pinlen);
    void clearPin() { m_pin.clear(); }
    void checkLoginAvailability(const QString& login);
    // What a completed login still owes the server.
    void onLoginComplete(bool result);

    // Publishes the keys the update names.
    void updateKeys(const KeyUpdate& update);
    void generateSigningKey();
    void generateDeviceKey();

    void logOut(const QString& message, bool success);
    // What a cleared session does to running downloads: a log-out cancels
    // them, a lost connection pauses them until the session is back.
    enum class Downloads { Cancel, Suspend };
    // The session's keys, caches and awaited replies go; the account stays
    // selected. Keys made at sign-up and not yet confirmed stay: the next
    // connection publishes them again.
    void clearSessionData(Downloads downloads = Downloads::Cancel);
    // The account's data in memory go (a log-out).
    void clearAccountData();

signals:
    void serverAnswer(QString text, bool ok, bool lock);
    void loginComplete(bool ok);
    void loggedin(QString username);
    void loggedout();
    void logouted();
    void eddsaGenerationStart();
    void eddsaGenerationFinished();
    void needPinCode();
    void loginAvailable(bool available);
    // The server refused a request of an unauthorised connection: try again
    // after the reconnect delay. cause: which request it was.
    void retryWanted(QString cause);
    // A log-out went out; a closed connection should be opened again.
    void reconnectWanted();
    void sessionDataCleared();
    void accountDataCleared();

private:
    QJsonObject identityRequest(const QString& action, bool signUp) const;
    void sendLoginRequest(bool signUp, const QString& login, char* pass, size_t passlen);
    bool loginReplyFailed(ServerError::Operation operation, const QJsonObject& reply);
    void onSignUp(const QJsonObject& reply);
    void onSignIn(const QJsonObject& reply, bool firstAttempt);
    void signInWithNewGuid();
    void onAuthorize(const QJsonObject& reply, bool pinSent);
    // The sign-up's keys, still unconfirmed, published again on a resumed
    // session; false (and the keys no longer held apart) when the server
    // holds another database key.
    bool republishSignUpKeys(const QJsonObject& reply);
    // Held keys of an unfinished sign-up go with the next clearSessionData.
    void forgetUnconfirmedKeys() { m_keysUnconfirmed = false; }
    void onIrrelevantRequest(const QString& action);
    void onForcedLogOut();

    // --- after the login ---
    void applyLoginData(const QJsonObject& reply, bool newDevice);
    void readAccountFlags(const QJsonObject& reply, bool newDevice);
    // Opens the account's database with the server's key and loads the keys
    // kept there; false with the login abandoned.
    bool openDatabase(const QJsonObject& reply, SecureBuffer homeKey, bool& newDatabase);
    void publishOrComplete(const QJsonObject& reply, bool newDevice, bool sendSigningKey, bool generatedNow);
    void onUpdateKeys(const QJsonObject& reply);
    // A login goes on only with the account's rows on disk; false with the
    // login abandoned.
    bool accountStored(const Database::CommitResult& stored);
    // Announces the completed login once what it stored is on disk.
    void completeLogin(const Database::CommitResult& stored);
    bool makeAccountKeys();
    // A key of the reply being handled, decoded from its hex text.
    bool replyKey(const QJsonObject& reply, const char* key, SecureBuffer& value) const;
    // Opens the account's database with the key; false with the login abandoned.
    bool openStorage(const QString& login, const SecureBuffer& homeKey, bool& newDatabase);
    bool makeSigningKeyWithProgress();
    // Ends a login attempt that cannot go on: keys released, database closed.
    void abandonLogin(const QString& text);
    // Ends a login whose storage failed for a cause that may pass (a full
    // disk): the saved sign-in stays, and the session is resumed on a new
    // connection after a growing wait (or on the next one that comes).
    void storageUnavailable(const QString& error);
    void requireRelogin();
    void onLogOutReply(const QString& message, bool success);

    RequestChannel& m_channel;
    Devices& m_devices;
    AccountKeys m_keys;
    AccountStorage m_storage;
    QByteArray m_guid;
    QByteArray m_oldGuid;
    bool m_authorised = false;
    bool m_sendDeviceInfo = false;
    bool m_keysUnconfirmed = false;   // sign-up keys sent, the server's reply not yet handled
    SecureBuffer m_password;   // held from sign-in/sign-up until its reply is handled
    SecureBuffer m_pin;
    StorageRetry* m_storageRetry = nullptr;
};
