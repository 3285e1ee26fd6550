#pragma once

#include "core/SecureBuffer.h"

#include <QByteArray>
#include <QString>

class Database;
typedef struct evp_pkey_st EVP_PKEY;

// The account's own rows: the device keys ("keys" row 0: RSA private key,
// Ed25519 key pair) and the account ("my_account" row 0: login, ids, sticker
// configuration). Secrets go in and out in wiped buffers.
class AccountSecrets
{
public:
    explicit AccountSecrets(Database& db) : m_db(db) {}

    // The device's RSA private key, or null; the caller frees it (EVP_PKEY_free).
    EVP_PKEY* rsaKey();
    // Stores an RSA private key as PKCS#1 PEM text; null does nothing.
    void saveRsaKey(EVP_PKEY* rsa);
    // The 64-byte Ed25519 secret key, or an empty buffer.
    SecureBuffer ed25519Private();
    void saveEd25519Private(const SecureBuffer& key);
    QString ed25519Public();
    // An empty key changes nothing.
    void saveEd25519Public(const QString& key);

    // Keeps the stored sticker configuration.
    void saveAccount(const QString& login, quint32 userId, quint32 deviceId);
    QString login();
    quint32 userId();
    quint32 deviceId();
    QByteArray stickerConfig();
    void saveStickerConfig(const QByteArray& config);

private:
    Database& m_db;
};
