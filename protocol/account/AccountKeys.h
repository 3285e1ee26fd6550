#pragma once

#include "core/OpenSslPtr.h"
#include "core/SecureBuffer.h"
#include "protocol/account/KeyUpdate.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <future>

class SecretFields;
class ContactTable;

// The keys of the own account and device, held by the worker thread: the
// database key ("home key"), the Ed25519 signing key made from the password,
// the device's RSA key; and the "update_keys" request that publishes them.
class AccountKeys
{
public:
    // What an "update_keys" request carries besides the GUID.
    struct Publication
    {
        KeyUpdate keys;
        QString deviceName;
        QString deviceDescription;
        QString deviceLocale;
    };

    // A new random database key.
    void makeHomeKey();
    // The signing key from the password (seconds of Argon2 work); false, with
    // no key held, when it cannot be made. The public key and the signature of
    // the device key go to the own account's record.
    bool makeSigningKey(const QString& login, const SecureBuffer& password);
    // Starts a new RSA-4096 device key on a thread of its own, so that it is
    // made while the signing key is: the next makeDeviceKey takes it.
    void startDeviceKey();
    // A new RSA-4096 device key (seconds of work), the one started if there is
    // one; false when none was made.
    bool makeDeviceKey();
    // Tests only: device keys come from `source` (a pair made earlier in the
    // same test run) instead of being generated; a null key from it, or an
    // empty source, generates one as usual.
    using DeviceKeySource = std::function<EvpPkeyPtr()>;
    static void setDeviceKeySourceForTesting(DeviceKeySource source);
    // Signs the own device key's PEM with the signing key, when both are there.
    void signPublicKey();
    // Base64 of the signature over message; empty without a signing key.
    QString sign(const QByteArray& message) const;
    static QString publicKeyPem(EVP_PKEY* key);

    // The request without its secret values, which go into `secrets`.
    QJsonObject updateRequest(const Publication& what, const QByteArray& guid, SecretFields& secrets) const;

    // The contacts' table the trust signatures are read from and written to; none: no signatures.
    void setContacts(ContactTable* contacts) { m_contacts = contacts; }

    const SecureBuffer& homeKey() const { return m_homeKey; }
    void setHomeKey(SecureBuffer key) { m_homeKey = std::move(key); }
    const SecureBuffer& signingSecret() const { return m_signingSecret; }
    void setSigningSecret(SecureBuffer secret) { m_signingSecret = std::move(secret); }
    EVP_PKEY* deviceKey() const { return m_deviceKey.get(); }
    void setDeviceKey(EvpPkeyPtr key) { m_deviceKey = std::move(key); }
    void dropSigningKey() { m_signingSecret.clear(); }
    void dropHomeKey() { m_homeKey.clear(); }
    // Drops the held device key and one still being made.
    void dropDeviceKey();

private:
    void addSignatures(QJsonObject& request) const;

    ContactTable* m_contacts = nullptr;
    EvpPkeyPtr m_deviceKey;
    std::future<EvpPkeyPtr> m_startedDeviceKey;
    SecureBuffer m_signingSecret;   // 64 bytes or empty
    SecureBuffer m_homeKey;         // 32 bytes once a login supplied or made one
};
