/*
 * Makes the account's keys, holds the secret parts in members and writes the public parts to the
 * User record. The signing key and the device key may be made in either order, because both paths
 * call signPublicKey, which acts once both are present. updateRequest then builds the request from
 * the record and the members. The home key goes into SecretFields and not into the JSON object.
 */
#include "protocol/account/AccountKeys.h"

#include "core/Crypto.h"
#include "model/User.h"
#include "protocol/PasswordKeys.h"
#include "protocol/Signatures.h"
#include "protocol/SecretFields.h"
#include "protocol/account/HexKey.h"
#include "storage/contacts/ContactTable.h"

#include <QDebug>
#include <QMap>

#include <openssl/rand.h>
#include <sodium.h>

void AccountKeys::makeHomeKey()
{
    m_homeKey = SecureBuffer(kAesKeySize);
    RAND_bytes(m_homeKey.bytes(), int(m_homeKey.size()));
}

bool AccountKeys::makeSigningKey(const QString& login, const SecureBuffer& password)
{
    const SecureBuffer seed = PasswordKeys::signingSeed(login, password.data(), password.size());
    // The old secret goes before the seed is tested, so a failure leaves no key and not the one of
    // an earlier password.
    m_signingSecret.clear();
    if (seed.isEmpty())
        return false;
    SecureBuffer secret(crypto_sign_SECRETKEYBYTES);
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    // The pair follows from the seed alone: the same seed gives the same signing key again.
    crypto_sign_seed_keypair(publicKey, secret.bytes(), seed.bytes());
    m_signingSecret = std::move(secret);
    User::setMySigningKey(HexKey::text(publicKey, sizeof publicKey));
    signPublicKey();
    return true;
}

namespace {
// One source shared by all AccountKeys objects, made on first use. No lock guards it, so set it
// before a key is started on another thread.
AccountKeys::DeviceKeySource& deviceKeySource()
{
    static AccountKeys::DeviceKeySource source;
    return source;
}

// A new device key: from the tests' source when one is set and gives one,
// else generated.
EvpPkeyPtr newDeviceKey()
{
    const AccountKeys::DeviceKeySource& source = deviceKeySource();
    EvpPkeyPtr key = source ? source() : EvpPkeyPtr();
    return key ? std::move(key) : createRsaKeyPair();
}
} // namespace

void AccountKeys::setDeviceKeySourceForTesting(DeviceKeySource source)
{
    deviceKeySource() = std::move(source);
}

void AccountKeys::startDeviceKey()
{
    dropDeviceKey();
    // The async policy forces a thread; the default one may put the work off until get. The lambda
    // captures nothing, so the thread does not touch this object's members.
    m_startedDeviceKey = std::async(std::launch::async, [] { return newDeviceKey(); });
}

void AccountKeys::dropDeviceKey()
{
    // get waits for a generation still running, so this can block for seconds. It also leaves the
    // future invalid, and the next makeDeviceKey starts afresh.
    if (m_startedDeviceKey.valid())
        m_startedDeviceKey.get();
    m_deviceKey.reset();
}

bool AccountKeys::makeDeviceKey()
{
    // A started key can be taken only once; a second call finds the future invalid and makes
    // another key.
    m_deviceKey = m_startedDeviceKey.valid() ? m_startedDeviceKey.get() : newDeviceKey();
    if (m_deviceKey)
        User::setMyPublicKey(publicKeyPem(m_deviceKey.get()));
    signPublicKey();
    return bool(m_deviceKey);
}

QString AccountKeys::publicKeyPem(EVP_PKEY* key)
{
    return key ? QString::fromLatin1(::rsaPublicKeyPem(key)) : QString();
}

void AccountKeys::signPublicKey()
{
    const QString pem = User::getMyPublicKey();
    if (m_signingSecret.isEmpty() || pem.isEmpty())
        return;
    // The signature covers the PEM text byte for byte, line breaks included, so a check needs
    // exactly the same text.
    User::setMyPublicKeySignature(sign(pem.toUtf8()));
}

QString AccountKeys::sign(const QByteArray& message) const
{
    return Signatures::sign(message, m_signingSecret);
}

QJsonObject AccountKeys::updateRequest(const Publication& what, const QByteArray& guid, SecretFields& secrets) const
{
    QJsonObject request{{QStringLiteral("action"), QStringLiteral("update_keys")},
                        {QStringLiteral("guid"), HexKey::text(guid)}};
    // A key of another length is left out without an error. The caller has to mark the request
    // before serialising it and splice the text afterwards, or the key is not sent.
    if (what.keys.withHomeKey && m_homeKey.size() == std::size_t(kAesKeySize))
        secrets.addHex(QStringLiteral("home_key"), m_homeKey);
    if (!what.keys.publicKey.isEmpty())
        request.insert(QStringLiteral("public_key"), what.keys.publicKey);
    if (what.keys.resetMessageCounter)
        request.insert(QStringLiteral("reset_client_message_id"), true);
    // Taken from the record and not from the publication, so a public key inserted above must be
    // the one this signature was made over.
    const QString signature = User::getMyPublicKeySignature();
    if (!signature.isEmpty())
        request.insert(QStringLiteral("public_key_signature"), signature);
    if (what.keys.sendDeviceInfo) {
        request.insert(QStringLiteral("device_name"), what.deviceName);
        request.insert(QStringLiteral("device_description"), what.deviceDescription);
        request.insert(QStringLiteral("device_locale"), what.deviceLocale);
    }
    // This step also writes to the contacts' table, although the method is const.
    if (what.keys.sendSigningKey)
        addSignatures(request);
    return request;
}

// The signing key, its signatures over the own device keys and the trust it
// gives the known contacts' signing keys (kept in storage as given).
void AccountKeys::addSignatures(QJsonObject& request) const
{
    // Inserted before the test of the table, so a sign-up request carries the signing key without
    // the signatures below.
    if (!User::getMySigningKey().isEmpty())
        request.insert(QStringLiteral("signing_key"), User::getMySigningKey());
    // At sign-up the account's database is opened only after this request:
    // there are no stored keys to sign yet.
    if (!m_contacts || !m_contacts->isOpen())
        return;
    QJsonObject deviceSignatures;
    const QMap<quint32, QString> ownKeys
        = m_contacts ? m_contacts->deviceKeys(User::getMyId()) : QMap<quint32, QString>();
    // JSON member names are text, so id 7 becomes "7". Without a signing secret each signature is
    // empty, and the member is then left out altogether.
    for (auto it = ownKeys.cbegin(); it != ownKeys.cend(); ++it) {
        const QString s = sign(it.value().toUtf8());
        if (!s.isEmpty())
            deviceSignatures.insert(QString::number(it.key()), s);
    }
    if (!deviceSignatures.isEmpty())
        request.insert(QStringLiteral("public_key_signatures"), deviceSignatures);
    QJsonObject trustSignatures;
    const QMap<quint32, QPair<QByteArray, QByteArray>> signingKeys
        = m_contacts ? m_contacts->signingKeys() : QMap<quint32, QPair<QByteArray, QByteArray>>();
    for (auto it = signingKeys.cbegin(); it != signingKeys.cend(); ++it) {
        const QByteArray& key = it.value().first;
        if (key.isEmpty())
            continue;
        // The key's stored bytes are signed here, while the device keys above are signed as text.
        const QString s = sign(key);
        if (s.isEmpty())
            continue;
        trustSignatures.insert(QString::number(it.key()), s);
        // The loop walks a local copy of the map, so this write does not disturb it. Storage gets
        // the 64 decoded bytes, the request their Base64 text.
        m_contacts->saveSigningKey(it.key(), key, QByteArray::fromBase64(s.toLatin1()));
    }
    if (!trustSignatures.isEmpty())
        request.insert(QStringLiteral("trust_signatures"), trustSignatures);
}
