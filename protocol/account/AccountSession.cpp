/*
 * Takes an account from a sign-up, sign-in or stored session to a completed login, as a chain of
 * requests sent through the channel and handlers run on their replies. Sign-in and resumption meet
 * in applyLoginData, which opens the database with the server's key and makes the keys that are
 * missing; a sign-up makes its keys directly. What the server lacks goes out through updateKeys,
 * and its reply stores the keys and completes the login. Failures end in abandonLogin, which
 * forgets the saved session, or in storageUnavailable, which keeps it for a retry.
 * m_keysUnconfirmed decides whether clearSessionData releases the keys, so paths that must release
 * them call forgetUnconfirmedKeys first.
 */
#include "protocol/account/AccountSession.h"

#include "core/Crypto.h"
#include "core/GlobalSettings.h"
#include "model/Chat.h"
#include "model/User.h"
#include "protocol/JsonNumbers.h"
#include "protocol/PasswordKeys.h"
#include "protocol/PushRouter.h"
#include "protocol/RequestChannel.h"
#include "protocol/SecretFields.h"
#include "protocol/account/Devices.h"
#include "protocol/account/HexKey.h"
#include "transport/files/FileTransferer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>

#include <openssl/err.h>

#include <algorithm>

namespace {

// Own user ids up to this one may carry a device over from the previous GUID.
constexpr quint32 kLastGuidMoveUserId = 2743;

// A missing member reads as undefined and gives false, and so does a number sent as text: 12
// passes, "12" does not.
bool isNumber(const QJsonObject& reply, const char* member)
{
    return reply.value(QLatin1String(member)).isDouble();
}


// Tells a key that is not there, which is allowed, from one of the wrong type. Without the check
// toString() would turn a number into an empty text, and applyLoginData would take that for an
// account without a signing key.
bool isTextOrAbsent(const QJsonValue& value)
{
    return value.isString() || value.isUndefined() || value.isNull();
}

QString language()
{
    return GlobalSettings::exists() ? GlobalSettings::instance()->language() : QString();
}

// The held home key and this device's key, the client message ids restarted:
// what an account or device that has just made its keys publishes.
KeyUpdate newKeySet(bool sendSigningKey, bool sendDeviceInfo)
{
    KeyUpdate update;
    update.withHomeKey = true;
    // Read from User when the set is built, so callers build it only after the device key has been
    // made.
    update.publicKey = User::getMyPublicKey();
    update.resetMessageCounter = true;
    update.sendSigningKey = sendSigningKey;
    update.sendDeviceInfo = sendDeviceInfo;
    return update;
}

// A new account publishes everything, its signing key and device included.
KeyUpdate signUpKeySet()
{
    return newKeySet(true, true);
}

} // namespace

// The retry object is a child of this one, so Qt deletes it along with the session. The channel
// and the devices are held by reference and must outlive it.
AccountSession::AccountSession(RequestChannel& channel, Devices& devices, QObject* parent)
    : QObject(parent)
    , m_channel(channel)
    , m_devices(devices)
    , m_storageRetry(new StorageRetry(this))
{
    // A new connection resumes the session, and with it opens the storage.
    connect(m_storageRetry, &StorageRetry::due, this,
            [this] { emit retryWanted(QStringLiteral("the account's storage may open now")); });
}

void AccountSession::registerPushes(PushRouter& router)
{
    router.add(PushEvent::LoggedOut, [this](const QJsonObject&) { onForcedLogOut(); });
}

// --- sign-up and sign-in -------------------------------------------------------

QJsonObject AccountSession::identityRequest(const QString& action, bool signUp) const
{
    const QString app = signUp ? QStringLiteral("Varno PC %0") : QStringLiteral("Varno PC WIN %0");
    QJsonObject request{{QStringLiteral("action"), action},
                        {QStringLiteral("protocol"), 10},
                        {QStringLiteral("app"), app.arg(QCoreApplication::applicationVersion())},
                        {QStringLiteral("platform"), QStringLiteral("windows")},
                        {QStringLiteral("client_time"), QDateTime::currentMSecsSinceEpoch()}};
    // A sign-up goes out without a GUID; sign_in and authorize carry the current one, which
    // signInWithNewGuid then replaces with the old one.
    if (!signUp)
        request.insert(QStringLiteral("guid"), HexKey::text(m_guid));
    return request;
}

// Sign-up and sign-in send the passkey derived from the password; the
// password itself is kept (wiped later) for the keys made after the reply.
void AccountSession::sendLoginRequest(bool signUp, const QString& login, char* pass, size_t passlen)
{
    // Adopted before anything can fail: on the early return below the local buffer still owns the
    // password, and m_password is left as it was.
    SecureBuffer password = SecureBuffer::adopt(pass, passlen);
    const SecureBuffer passkey = PasswordKeys::hashPasskey(login, password.data(), password.size());
    if (passkey.isEmpty()) {
        emit serverAnswer(tr("Not enough memory to derive the keys from the password."), false, false);
        return;
    }
    QJsonObject request = identityRequest(signUp ? QStringLiteral("sign_up") : QStringLiteral("sign_in"), signUp);
    request.insert(QStringLiteral("login"), login);
    SecretFields secrets;
    secrets.addHex(QStringLiteral("passkey"), passkey);
    // Moved only now because the derivation above reads the buffer. From here the password waits
    // in m_password and the login in User, where the key making after the reply looks for them.
    m_password = std::move(password);
    User::setMyLogin(login);
    if (signUp)
        m_channel.send(request, secrets, [this](const QJsonObject& reply) { onSignUp(reply); });
    else
        m_channel.send(request, secrets, [this](const QJsonObject& reply) { onSignIn(reply, true); });
}

void AccountSession::signUp(const QString& login, char* pass, size_t passlen)
{
    forgetUnconfirmedKeys();
    sendLoginRequest(true, login, pass, passlen);
}

void AccountSession::signIn(const QString& login, char* pass, size_t passlen)
{
    // If the flag stayed set, applyLoginData would try to publish the keys of an earlier sign-up
    // for the account that signs in now.
    forgetUnconfirmedKeys();
    // Once it is dropped, applyLoginData finds a device key only if the opened database supplied
    // one, and otherwise makes a new one.
    m_keys.dropDeviceKey();
    sendLoginRequest(false, login, pass, passlen);
}

// An error or malformed reply to sign-up or sign-in, dealt with; false for a
// reply that carries the account's ids.
bool AccountSession::loginReplyFailed(ServerError::Operation operation, const QJsonObject& reply)
{
    if (ServerError::isError(reply)) {
        const ServerError error = ServerError::classify(operation, reply);
        if (error.reaction == ServerError::Reaction::IrrelevantRequest)
            onIrrelevantRequest(operation == ServerError::Operation::SignUp ? QStringLiteral("sign_up")
                                                                             : QStringLiteral("sign_in"));
        else
            emit serverAnswer(error.text, false, false);
        return true;
    }
    // The ids must be JSON numbers, but device_id may be 0: {"user_id": 7, "device_id": 0} passes
    // and reaches onSignIn as a new device, while "device_id": "0" is malformed and abandons the
    // login.
    if (!isNumber(reply, "user_id") || !isNumber(reply, "device_id")) {
        abandonLogin(tr("The server sent a malformed reply."));
        return true;
    }
    return false;
}

void AccountSession::onSignUp(const QJsonObject& reply)
{
    SecureBuffer sessionKey;
    if (loginReplyFailed(ServerError::Operation::SignUp, reply)) {
        m_password.clear();
        return;
    }
    if (!replyKey(reply, "session_key", sessionKey)) {
        abandonLogin(tr("The server sent an invalid session key."));
    } else {
        m_authorised = true;
        User::setMyId(JsonNumbers::u32(reply, "user_id"));
        User::setMyDeviceId(JsonNumbers::u32(reply, "device_id"));
        User::setTimeDifference(reply.value(QLatin1String("time_difference")).toVariant().toLongLong());
        // Saved before the keys are made and sent. If the connection is lost in between, resume()
        // needs this session key to get back to applyLoginData, where the held keys are published
        // again.
        m_storage.saveSessionKey(sessionKey);
        if (makeAccountKeys()) {
            updateKeys(signUpKeySet());
            m_sendDeviceInfo = true;
            // A lost connection before the reply must not lose these keys:
            // the resumed session sends them again.
            m_keysUnconfirmed = true;
        }
    }
    // The keys are made synchronously above, so the password has served its purpose whichever
    // branch was taken.
    m_password.clear();
}

// A device_id other than 0 means that the server knows this device. With 0 the sign-in is refused,
// tried once more under the old GUID, or continued as a new device. With an old GUID set, user id
// 2743 gets that second try on the first attempt, while 2744 goes straight on as a new device.
void AccountSession::onSignIn(const QJsonObject& reply, bool firstAttempt)
{
    SecureBuffer sessionKey;
    const quint32 deviceId = JsonNumbers::u32(reply, "device_id");
    if (loginReplyFailed(ServerError::Operation::SignIn, reply)) {
        m_password.clear();
        return;
    }
    // Only a known device must get a session key here. A new one receives its id and session key
    // later, in the reply that onUpdateKeys handles.
    if (deviceId != 0 && !replyKey(reply, "session_key", sessionKey)) {
        abandonLogin(tr("The server sent an invalid session key."));
    } else {
        m_authorised = true;
        User::setMyId(JsonNumbers::u32(reply, "user_id"));
        m_sendDeviceInfo = true;
        if (deviceId != 0) {
            m_sendDeviceInfo = false;
            User::setMyDeviceId(quint32(deviceId));
            m_storage.saveSessionKey(sessionKey);
            // Has to run before the password is cleared below, since it may need it to make the
            // signing key.
            applyLoginData(reply, false);
        } else if (!reply.value(QLatin1String("new_devices_allowed")).toBool()) {
            logOut(tr("New device is not allowed."), false);
        } else if (User::getMyId() <= kLastGuidMoveUserId && firstAttempt && !m_oldGuid.isEmpty()) {
            // The device may be known under its previous GUID: log out and sign
            // in again with both; the password stays held for that.
            QJsonObject request{{QStringLiteral("action"), QStringLiteral("log_out")}};
            m_channel.send(request, [this](const QJsonObject&) { signInWithNewGuid(); });
            // Leaves before the password is cleared, because signInWithNewGuid derives the passkey
            // from it once more.
            return;
        } else {
            applyLoginData(reply, true);
        }
    }
    m_password.clear();
}

void AccountSession::signInWithNewGuid()
{
    const QString login = User::getMyLogin();
    // Only the password was kept from the first attempt, not the passkey, so it is derived a
    // second time.
    const SecureBuffer passkey = PasswordKeys::hashPasskey(login, m_password.data(), m_password.size());
    if (passkey.isEmpty()) {
        m_password.clear();
        emit serverAnswer(tr("Not enough memory to derive the keys from the password."), false, false);
        return;
    }
    QJsonObject request = identityRequest(QStringLiteral("sign_in"), false);
    request.remove(QStringLiteral("platform"));
    request.insert(QStringLiteral("login"), login);
    // Replaces the current GUID that identityRequest put under this name; the current one travels
    // as new_guid instead.
    request.insert(QStringLiteral("guid"), HexKey::text(m_oldGuid));
    request.insert(QStringLiteral("new_guid"), HexKey::text(m_guid));
    SecretFields secrets;
    secrets.addHex(QStringLiteral("passkey"), passkey);
    // With firstAttempt false, a second device_id of 0 continues as a new device and cannot start
    // another round of log-out and sign-in.
    m_channel.send(request, secrets, [this](const QJsonObject& reply) { onSignIn(reply, false); });
}

void AccountSession::checkLoginAvailability(const QString& login)
{
    QJsonObject request{{QStringLiteral("action"), QStringLiteral("check_login_availability")},
                        {QStringLiteral("login"), login}};
    m_channel.send(request, [this](const QJsonObject& reply) {
        // An error and a reply without "available" both count as not available, since toBool() of
        // a missing value is false.
        emit loginAvailable(!ServerError::isError(reply) && reply.value(QLatin1String("available")).toBool());
    });
}

// --- the stored session ----------------------------------------------------------------

void AccountSession::setTables(const AccountTables& tables)
{
    m_storage.setTables(tables);
    // The contacts table is read back from the storage, so the storage has to be given its tables
    // first.
    m_keys.setContacts(m_storage.tables().contacts);
}

bool AccountSession::replyKey(const QJsonObject& reply, const char* key, SecureBuffer& value) const
{
    // The channel finds the secret by its name alone, not by the reply, so this may be called only
    // while that reply is being handled.
    return HexKey::decode(m_channel.replySecret(key), reply.value(QLatin1String(key)), value);
}

// --- resumption --------------------------------------------------------------------

void AccountSession::resume()
{
    const SecureBuffer sessionKey = m_storage.sessionKey();
    if (!sessionKey.isEmpty()) {
        // Device id 0 and a null PIN each leave their field out of the request. A null PIN also
        // lets onAuthorize send a stored one if the server asks for it.
        authorize(0, sessionKey, m_pin.isEmpty() ? nullptr : m_pin.data(), int(m_pin.size()));
        return;
    }
    emit loginComplete(false);
    User::clearMyData();
}

void AccountSession::authorize(qulonglong deviceId, const SecureBuffer& sessionKey, const char* pin, int pinlen)
{
    // Confirmed keys can be loaded again from the database. Keys of an unconfirmed sign-up exist
    // only in memory and must stay for republishSignUpKeys.
    if (!m_keysUnconfirmed)
        m_keys.dropDeviceKey();
    QJsonObject request = identityRequest(QStringLiteral("authorize"), false);
    SecretFields secrets;
    // Added as text and not with addHex, because the stored session key already consists of hex
    // digits.
    secrets.addText(QStringLiteral("session_key"), sessionKey.data(), sessionKey.size());
    // A negative length is taken as 0 before the conversion, which would otherwise turn it into a
    // huge size.
    if (pin)
        secrets.addText(QStringLiteral("pin"), pin, std::size_t(std::max(0, pinlen)));
    if (deviceId)
        request.insert(QStringLiteral("device_id"), qint64(deviceId));
    // Remembered as a flag because the pointer may lead into m_pin, which can be cleared or
    // replaced before the reply comes.
    const bool pinSent = pin != nullptr;
    m_channel.send(request, secrets, [this, pinSent](const QJsonObject& reply) { onAuthorize(reply, pinSent); });
}

void AccountSession::onAuthorize(const QJsonObject& reply, bool pinSent)
{
    if (!ServerError::isError(reply)) {
        applyLoginData(reply, false);
        return;
    }
    const ServerError error = ServerError::classify(ServerError::Operation::Authorize, reply);
    switch (error.reaction) {
    case ServerError::Reaction::IrrelevantRequest:
        onIrrelevantRequest(QStringLiteral("authorize"));
        emit serverAnswer(error.text, false, false);
        emit loginComplete(false);
        return;
    case ServerError::Reaction::WrongPin:
        // Forgotten so that the next resume() does not send the refused PIN again.
        m_pin.clear();
        emit serverAnswer(error.text, false, false);
        break;
    case ServerError::Reaction::NeedPin:
        // Asked for the PIN: send the stored one, but only once, so that a
        // server that keeps asking cannot start a loop.
        if (error.informative && !m_pin.isEmpty() && !pinSent) {
            const SecureBuffer sessionKey = m_storage.sessionKey();
            if (!sessionKey.isEmpty())
                authorize(0, sessionKey, m_pin.data(), int(m_pin.size()));
        } else {
            emit serverAnswer(error.text, error.informative, false);
        }
        break;
    case ServerError::Reaction::ShowText:
        emit serverAnswer(error.text, error.informative, false);
        emit loginComplete(false);
        return;
    }
    // Only the two PIN reactions break out of the switch to here; the other two have already
    // returned without asking for a PIN.
    emit loginComplete(false);
    emit needPinCode();
}

void AccountSession::sendPinCode(char* pin, int pinlen)
{
    // The PIN stays in m_pin after the request, so a later resume() sends it without asking again.
    // A length of 0 or less leaves it empty, and authorize then goes out without a PIN.
    m_pin = SecureBuffer::adopt(pin, pinlen > 0 ? std::size_t(pinlen) : 0);
    if (pinlen <= 0)
        m_pin.clear();
    const SecureBuffer sessionKey = m_storage.sessionKey();
    if (sessionKey.isEmpty()) {
        emit loginComplete(false);
        emit serverAnswer(QStringLiteral("Connected to server"), true, false);
        return;
    }
    authorize(0, sessionKey, m_pin.isEmpty() ? nullptr : m_pin.data(), int(m_pin.size()));
    emit serverAnswer(tr("Please wait"), true, true);
}

void AccountSession::onIrrelevantRequest(const QString& action)
{
    // On an authorised connection the refusal ends the session. Otherwise the account and its
    // saved session are left alone and only a retry is asked for.
    if (m_authorised) {
        logOut(tr("Successfully logged out"), true);
        return;
    }
    // Reconnecting at once would repeat the refused request in a tight loop.
    emit retryWanted(QStringLiteral("the server refused \"%1\" of an unauthorised connection").arg(action));
}

void AccountSession::abandonLogin(const QString& text)
{
    m_authorised = false;
    // Must come before clearSessionData, which keeps all three keys while they count as
    // unconfirmed. The database is closed when this method returns, so callers stop handling the
    // reply.
    forgetUnconfirmedKeys();
    // A session whose login could not be completed is not kept for the next start.
    m_storage.forgetSession();
    clearSessionData();
    emit serverAnswer(text, false, false);
    emit loginComplete(false);
}

void AccountSession::requireRelogin()
{
    const QString text = tr("Please authorize with your password to generate signing-key");
    logOut(text, true);
    // logOut reports its text only when the log_out request is answered, so the user is told at
    // once here.
    emit serverAnswer(text, true, false);
}

// --- after the login -----------------------------------------------------------------

void AccountSession::onLoginComplete(bool result)
{
    // The flag is set where this device was new to the server or has just made its keys. A failed
    // login sends nothing and leaves the downloads paused.
    if (result && m_sendDeviceInfo)
        m_devices.sendOwnInfo();
    // Downloads paused by a lost connection go on with the session.
    if (result && FileTransferer::exists())
        FileTransferer::instance()->resumeDownloads();
}

void AccountSession::readAccountFlags(const QJsonObject& reply, bool newDevice)
{
    User::setMyNickname(reply.value(QLatin1String("nickname")).toString());
    // Going through QVariant accepts the difference as a number or as numeric text, 120 or "120";
    // a missing value becomes 0.
    User::setTimeDifference(reply.value(QLatin1String("time_difference")).toVariant().toLongLong());
    User::setNewDevicesAllowed(reply.value(QLatin1String("new_devices_allowed")).toBool());
    User::setPinSet(reply.value(QLatin1String("pin_set")).toBool());
    User::setDestructionPinSet(reply.value(QLatin1String("destruction_pin_set")).toBool());
    // Only the first two characters of the server's locale count, so "en_US" matches the language
    // "en". A new device skips this, because its locale goes out together with its keys.
    if (!newDevice && reply.value(QLatin1String("device_locale")).toString().left(2) != language())
        m_devices.setLocale(language());
}

// Carries an accepted login on to a key update or straight to completion. Held sign-up keys are
// published first if they still fit. An account without a home key gets a full new set. Otherwise
// the database is opened, then a missing or outdated signing key is made, then a missing device
// key. Where a signing key or a home key has to be made and no password is held, as on a
// resumption, the login ends in requireRelogin.
void AccountSession::applyLoginData(const QJsonObject& reply, bool newDevice)
{
    const QJsonValue homeValue = reply.value(QLatin1String("home_key"));
    const QJsonValue signingValue = reply.value(QLatin1String("signing_key"));
    if (!isTextOrAbsent(homeValue) || !isTextOrAbsent(signingValue)) {
        abandonLogin(tr("The server sent a malformed reply."));
        return;
    }
    if (m_keysUnconfirmed && republishSignUpKeys(reply))
        return;
    m_authorised = true;
    readAccountFlags(reply, newDevice);
    // After this a signing secret can come only from the database opened below, not from an
    // earlier login.
    m_keys.dropSigningKey();
    const QString serverSigningKey = signingValue.toString();
    // The mere presence of signing_key_updated counts, not its value: even false makes the signing
    // key be published.
    bool sendSigningKey = reply.contains(QLatin1String("signing_key_updated")) || serverSigningKey.isEmpty();

    if (HexKey::isEmpty(m_channel.replySecret("home_key"), homeValue)) {
        // The account has no database key yet; making one needs the password.
        if (m_password.isEmpty())
            requireRelogin();
        else if (makeAccountKeys())
            updateKeys(newKeySet(sendSigningKey, newDevice));
        return;
    }
    SecureBuffer homeKey;
    bool newDatabase = false;
    if (!replyKey(reply, "home_key", homeKey)) {
        abandonLogin(tr("The server sent an invalid database key."));
        return;
    }
    // openDatabase has already reported the failure and closed the session, so nothing is left to
    // do here.
    if (!openDatabase(reply, std::move(homeKey), newDatabase))
        return;

    const auto differs = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) != 0; };
    bool generatedNow = false;
    // A newly created database holds no device key, so one still in memory does not count as this
    // account's.
    const bool newDeviceKey = newDatabase || !m_keys.deviceKey();
    if (m_keys.signingSecret().isEmpty() || differs(User::getMySigningKey(), serverSigningKey) || sendSigningKey) {
        if (m_password.isEmpty()) {
            requireRelogin();
            return;
        }
        // Both take seconds: the device key is made beside the signing key.
        if (newDeviceKey)
            m_keys.startDeviceKey();
        if (!makeSigningKeyWithProgress()) {
            m_keys.dropDeviceKey();
            abandonLogin(tr("The account keys could not be generated."));
            return;
        }
        generatedNow = true;
        // A key made again from the same password may equal the server's. If only the local copy
        // was missing, the server has "ab12" and "AB12" was made, this stays false: nothing is
        // published for it, and generatedNow has publishOrComplete store the key.
        sendSigningKey = sendSigningKey || differs(User::getMySigningKey(), serverSigningKey);
    }
    if (!newDeviceKey) {
        publishOrComplete(reply, newDevice, sendSigningKey, generatedNow);
        return;
    }
    generateDeviceKey();
    updateKeys(newKeySet(sendSigningKey, newDevice));
    m_sendDeviceInfo = true;
}

bool AccountSession::republishSignUpKeys(const QJsonObject& reply)
{
    // The server has no database key yet (the request never arrived) or the
    // one sent (only its reply was lost).
    SecureBuffer serverKey;
    // Publishing again is right if the server has no home key or exactly the held one. A different
    // or undecodable key means that the held set does not belong to the account, and
    // applyLoginData then goes on as an ordinary login.
    if (!HexKey::isEmpty(m_channel.replySecret("home_key"), reply.value(QLatin1String("home_key")))
        && (!replyKey(reply, "home_key", serverKey) || !serverKey.equals(m_keys.homeKey()))) {
        qWarning() << "The server holds another database key: the keys made at sign-up are dropped";
        forgetUnconfirmedKeys();
        return false;
    }
    m_authorised = true;
    // Passed as a new device because signUpKeySet sends the device's details, the locale included.
    readAccountFlags(reply, true);
    qInfo() << "Sign-up not confirmed on the lost connection: its keys are published again";
    updateKeys(signUpKeySet());
    m_sendDeviceInfo = true;
    return true;
}

bool AccountSession::openDatabase(const QJsonObject& reply, SecureBuffer homeKey, bool& newDatabase)
{
    // The account row is written only if the database opened. Whichever step fails has already
    // ended the login and reported why.
    if (!openStorage(User::getMyLogin(), homeKey, newDatabase)
        || !accountStored(m_storage.storeAccount(JsonNumbers::id(reply, "client_message_id"))))
        return false;
    // The key is handed over only after it has opened the database, and before the keys kept there
    // are loaded.
    m_keys.setHomeKey(std::move(homeKey));
    m_storage.loadKeys(m_keys);
    return true;
}

bool AccountSession::openStorage(const QString& login, const SecureBuffer& homeKey, bool& newDatabase)
{
    const QString error = m_storage.openDatabase(login, homeKey, newDatabase);
    if (error.isEmpty())
        return true;
    // A failure that may pass (a full disk) keeps the saved sign-in; a key
    // that does not open the file, a damaged file or a refused upgrade end it.
    if (m_storage.openMayPass())
        storageUnavailable(error);
    else
        abandonLogin(error);
    return false;
}

bool AccountSession::accountStored(const Database::CommitResult& stored)
{
    if (stored.ok())
        return true;
    const QString error = tr("The account database could not be written: %1").arg(stored.error);
    // A disk failure may pass, so the saved session is kept and retried; after another failure
    // abandonLogin forgets it.
    if (stored.diskFailed)
        storageUnavailable(error);
    else
        abandonLogin(error);
    return false;
}

void AccountSession::storageUnavailable(const QString& error)
{
    // Differs from abandonLogin in leaving the saved session in place: resume() finds its key
    // again when the retry is due.
    m_authorised = false;
    forgetUnconfirmedKeys();
    clearSessionData();
    const int waitMs = m_storageRetry->failed();
    qWarning().noquote() << "The account's storage failed; the saved sign-in is kept and it is tried again in"
                         << waitMs << "ms:" << error;
    emit serverAnswer(tr("The account's data cannot be stored on this computer now (%1). Is the disk full? "
                         "You stay signed in: the data is opened again as soon as it can be.")
                          .arg(error),
                      false, false);
    emit loginComplete(false);
}

void AccountSession::completeLogin(const Database::CommitResult& stored)
{
    if (!accountStored(stored))
        return;
    // The wait is reset only once the rows are stored, so that repeated failures keep lengthening
    // it.
    m_storageRetry->reset();
    emit loginComplete(true);
    emit loggedin(User::getMyLogin());
}

// A known device with its key: publish what the server lacks, else the login is complete.
void AccountSession::publishOrComplete(const QJsonObject& reply, bool newDevice, bool sendSigningKey,
                                       bool generatedNow)
{
    // The public key is set in User first, because the signing and the hash comparison below work
    // on it. A hash the server does not have, or a signing key to send, publishes the public key.
    // A matching hash that is already signed completes the login, and one not yet signed gets an
    // update without the public key.
    User::setMyPublicKey(AccountKeys::publicKeyPem(m_keys.deviceKey()));
    m_keys.signPublicKey();
    if (User::getMyPublicKeyHash().compare(reply.value(QLatin1String("public_key_hash")).toString(),
                                           Qt::CaseInsensitive) != 0
        || sendSigningKey) {
        KeyUpdate update;
        update.publicKey = User::getMyPublicKey();
        update.sendSigningKey = sendSigningKey;
        update.sendDeviceInfo = newDevice;
        updateKeys(update);
    } else if (reply.value(QLatin1String("public_key_signed")).toBool()) {
        completeLogin(generatedNow ? m_storage.storeSigningKey(m_keys) : Database::CommitResult{});
    } else {
        KeyUpdate update;
        update.sendSigningKey = newDevice;
        updateKeys(update);
    }
}

// --- keys ------------------------------------------------------------------------------

// A new database key and the account's signing and device keys (seconds of
// Argon2 and RSA work on this thread). False, with the login abandoned, when
// they cannot be made.
bool AccountSession::makeAccountKeys()
{
    // The device key is started before the signing key so that the two are made side by side. If
    // the signing key fails, the started device key is dropped instead of being waited for. The
    // finished signal is sent in either case, and before the failure is reported.
    m_keys.makeHomeKey();
    emit eddsaGenerationStart();
    m_keys.startDeviceKey();
    generateSigningKey();
    if (!m_keys.signingSecret().isEmpty())
        generateDeviceKey();
    else
        m_keys.dropDeviceKey();
    emit eddsaGenerationFinished();
    if (m_keys.signingSecret().isEmpty() || !m_keys.deviceKey()) {
        abandonLogin(tr("The account keys could not be generated."));
        return false;
    }
    return true;
}

bool AccountSession::makeSigningKeyWithProgress()
{
    emit eddsaGenerationStart();
    generateSigningKey();
    emit eddsaGenerationFinished();
    return !m_keys.signingSecret().isEmpty();
}

void AccountSession::generateSigningKey()
{
    // Needs m_password to be held still and the login to be set in User. The outcome shows in
    // signingSecret(), which is empty after a failure.
    m_keys.makeSigningKey(User::getMyLogin(), m_password);
}

void AccountSession::generateDeviceKey()
{
    emit serverAnswer(tr("Authorization completed. Generating RSA keys, please wait"), true, true);
    m_keys.makeDeviceKey();
}

void AccountSession::updateKeys(const KeyUpdate& update)
{
    AccountKeys::Publication what;
    what.keys = update;
    what.deviceName = m_devices.computerName();
    what.deviceDescription = m_devices.description();
    what.deviceLocale = language();
    SecretFields secrets;
    // Fills secrets as well as returning the request, so both must be passed to the same send.
    QJsonObject request = m_keys.updateRequest(what, m_guid, secrets);
    m_channel.send(request, secrets, [this](const QJsonObject& reply) { onUpdateKeys(reply); });
}

void AccountSession::onUpdateKeys(const QJsonObject& reply)
{
    // Confirmed or refused: either way the held keys are of no further use
    // once this reply is handled.
    forgetUnconfirmedKeys();
    if (ServerError::isError(reply)) {
        emit serverAnswer(ServerError::classify(ServerError::Operation::UpdateKeys, reply).text, false, false);
        return;
    }
    // Without a device_id, or with 0, the present id and session key stay. A new device gets both
    // here; a session key may be missing, but one that does not decode abandons the login.
    if (const quint32 deviceId = JsonNumbers::u32(reply, "device_id")) {
        User::setMyDeviceId(quint32(deviceId));
        if (!HexKey::isEmpty(m_channel.replySecret("session_key"), reply.value(QLatin1String("session_key")))) {
            SecureBuffer sessionKey;
            if (!replyKey(reply, "session_key", sessionKey)) {
                abandonLogin(tr("The server sent an invalid session key."));
                return;
            }
            m_storage.saveSessionKey(sessionKey);
        }
    }
    bool newDatabase = false;
    // For an account whose home key has just been made, this is where its database is first
    // opened. The keys are written only now, after the server has accepted them.
    if (openStorage(QString(), m_keys.homeKey(), newDatabase))
        completeLogin(m_storage.storeAccountWithKeys(m_keys));
}

// --- log-out ---------------------------------------------------------------------------

void AccountSession::clearSessionData(Downloads downloads)
{
    // Replies to the session's requests that are still on their way (its
    // contact list, its stickers ...) would be handled against a closed
    // database and a cleared account: they are dropped with it.
    m_channel.dropPending();
    // Transfers of the closing session end now, each with its "canceled" report;
    // a lost connection only pauses them, without a report.
    if (FileTransferer::exists()) {
        if (downloads == Downloads::Suspend)
            FileTransferer::instance()->suspendDownloads();
        else
            FileTransferer::instance()->close();
    }
    // These keys exist nowhere else until the server confirms them. Dropping them after a lost
    // connection would leave republishSignUpKeys with nothing to send.
    if (!m_keysUnconfirmed) {
        m_keys.dropDeviceKey();
        m_keys.dropSigningKey();
        m_keys.dropHomeKey();
    }
    // Sent while the database is still open, so directly connected listeners finish before it
    // closes.
    emit sessionDataCleared();
    m_storage.closeDatabase();
    Chat::clearTotalUnreadCount();
    User::clearMyDevices();
    // Empties OpenSSL's error queue for this thread, so that errors left by this session are not
    // taken for those of a later operation.
    ERR_clear_error();
}

void AccountSession::clearAccountData()
{
    // Both signals go out before the user data are cleared, so directly connected listeners can
    // still read whose account is closing.
    emit loggedout();
    emit accountDataCleared();
    User::clearMyData();
    m_pin.clear();
}

void AccountSession::logOut(const QString& message, bool success)
{
    m_authorised = false;
    m_storageRetry->reset();
    forgetUnconfirmedKeys();
    m_storage.forgetSession();
    clearSessionData();
    clearAccountData();
    QJsonObject request{{QStringLiteral("action"), QStringLiteral("log_out")}};
    // Sent only after clearSessionData, whose dropPending would otherwise discard the wait for
    // this very reply. The message and the result are copied into the handler because the reply
    // comes later.
    m_channel.send(request, [this, message, success](const QJsonObject&) { onLogOutReply(message, success); });
    emit reconnectWanted();
}

void AccountSession::onLogOutReply(const QString& message, bool success)
{
    m_authorised = false;
    emit serverAnswer(message, success, false);
}

void AccountSession::onForcedLogOut()
{
    // The server itself ended the session, so unlike logOut this sends no log_out request and asks
    // for no reconnection.
    m_authorised = false;
    m_storageRetry->reset();
    forgetUnconfirmedKeys();
    emit serverAnswer(tr("Successfully logged out"), true, false);
    emit logouted();
    clearSessionData();
    clearAccountData();
}
