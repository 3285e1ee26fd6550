/*
 * Keeps the account's keys and login data in the rows with id 0 of keys and my_account. Private
 * keys travel as SecureBuffer between SecretColumns and the caller, and the RSA key is converted
 * between PEM text and an OpenSSL key object on the way. The key setters are UPDATEs, so they need
 * an existing row in keys; saveAccount creates the my_account row that saveStickerConfig relies
 * on.
 */
#include "storage/account/AccountSecrets.h"

#include "storage/database/Database.h"
#include "storage/database/SecretColumns.h"

#include <QDebug>
#include <QSqlQuery>

#include <openssl/bio.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace {

constexpr int kEd25519PrivateSize = 64;

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// Stands in for OpenSSL's default callback, which would stop to ask for a passphrase on the
// terminal; it reports a passphrase of length zero.
int refusePassphrase(char*, int, int, void*)
{
    return 0;
}

} // namespace

EVP_PKEY* AccountSecrets::rsaKey()
{
    qDebug() << "getKeys";
    SecureBuffer pem;
    {
        // The inner scope ends the query before parsing starts. The CAST delivers the column as
        // bytes even if it was stored as text.
        QSqlQuery q(m_db.connection());
        if (m_db.run(q, QStringLiteral("SELECT CAST(rsa_private_key AS BLOB) FROM keys WHERE id = 0")) && q.next())
            pem = SecretColumns::take(q.value(0));
    }
    if (pem.isEmpty()) {
        qDebug() << "no private key in db";
        return nullptr;
    }
    qDebug() << "private size:" << pem.size();
    // The BIO reads from pem without copying it, so pem must outlive it; being declared earlier,
    // it is destroyed later.
    Bio bio(BIO_new_mem_buf(pem.data(), int(pem.size())), &BIO_free);
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, refusePassphrase, nullptr) : nullptr;
    // Serves both a failed parse and a key of another type, as EVP_PKEY_free accepts null. The
    // error queue is emptied so that later OpenSSL calls on this thread find no stale error.
    if (!key || !EVP_PKEY_is_a(key, "RSA")) {
        qDebug() << "parse key error";
        ERR_clear_error();
        EVP_PKEY_free(key);
        return nullptr;
    }
    return key;
}

void AccountSecrets::saveRsaKey(EVP_PKEY* rsa)
{
    if (!rsa)
        return;
    if (!EVP_PKEY_is_a(rsa, "RSA")) {
        qDebug() << "saveKeys: not an RSA key";
        return;
    }
    // PKCS#1 ("RSA PRIVATE KEY") PEM text without a passphrase.
    std::unique_ptr<OSSL_ENCODER_CTX, decltype(&OSSL_ENCODER_CTX_free)> ctx(
        OSSL_ENCODER_CTX_new_for_pkey(rsa, OSSL_KEYMGMT_SELECT_KEYPAIR, "PEM", "type-specific", nullptr),
        &OSSL_ENCODER_CTX_free);
    unsigned char* data = nullptr;
    size_t size = 0;
    if (!ctx || OSSL_ENCODER_to_data(ctx.get(), &data, &size) != 1) {
        qDebug() << "saveKeys: can not write the key";
        ERR_clear_error();
        return;
    }
    const SecureBuffer pem(data, size);
    // The encoder allocated this block, and it holds the plain private key, so it is wiped as well
    // as freed, once pem has been filled from it.
    OPENSSL_clear_free(data, size);
    m_db.execute(QStringLiteral("UPDATE keys SET rsa_private_key = :key WHERE id = 0"), {SecretColumns::bind(pem)});
}

SecureBuffer AccountSecrets::ed25519Private()
{
    qDebug() << "getEd25519Private";
    SecureBuffer key;
    {
        QSqlQuery q(m_db.connection());
        if (m_db.run(q, QStringLiteral("SELECT Ed25519_private_key FROM keys WHERE id = 0")) && q.next())
            key = SecretColumns::take(q.value(0));
    }
    // A missing row, a failed query and a value of another length all end here: callers get
    // exactly 64 bytes or nothing.
    if (key.size() != std::size_t(kEd25519PrivateSize)) {
        qDebug() << "no private eddsa key in db";
        return {};
    }
    return key;
}

void AccountSecrets::saveEd25519Private(const SecureBuffer& key)
{
    m_db.execute(QStringLiteral("UPDATE keys SET Ed25519_private_key = :key WHERE id = 0"),
                 {SecretColumns::bind(key)});
}

QString AccountSecrets::ed25519Public()
{
    qDebug() << "getEd25519Public";
    QSqlQuery q(m_db.connection());
    if (m_db.run(q, QStringLiteral("SELECT Ed25519_public_key FROM keys WHERE id = 0")) && q.next())
        return q.value(0).toString();
    qDebug() << "no public eddsa key in db";
    return {};
}

void AccountSecrets::saveEd25519Public(const QString& key)
{
    if (key.isEmpty())
        return;
    m_db.execute(QStringLiteral("UPDATE keys SET Ed25519_public_key = :key WHERE id = 0"), {key});
}

void AccountSecrets::saveAccount(const QString& login, quint32 userId, quint32 deviceId)
{
    // REPLACE deletes the old row 0, so the subquery carries its sticker_config over; on the first
    // save it finds no row and yields NULL. The values follow the order of the placeholders.
    m_db.execute(QStringLiteral("INSERT OR REPLACE INTO my_account (id,user_id,device_id,login,sticker_config) "
                                "VALUES (0, :user_id, :device_id, :login, "
                                "(SELECT sticker_config FROM my_account WHERE id = 0))"),
                 {userId, deviceId, login});
}

QString AccountSecrets::login()
{
    return m_db.selectValue<QString>(QStringLiteral("SELECT login FROM my_account WHERE id = 0"), {});
}

quint32 AccountSecrets::userId()
{
    return m_db.selectValue<quint32>(QStringLiteral("SELECT user_id FROM my_account WHERE id = 0"), 0);
}

quint32 AccountSecrets::deviceId()
{
    return m_db.selectValue<quint32>(QStringLiteral("SELECT device_id FROM my_account WHERE id = 0"), 0);
}

QByteArray AccountSecrets::stickerConfig()
{
    return m_db.selectValue<QByteArray>(QStringLiteral("SELECT sticker_config FROM my_account WHERE id = 0"), {});
}

void AccountSecrets::saveStickerConfig(const QByteArray& config)
{
    m_db.execute(QStringLiteral("UPDATE my_account SET sticker_config = :sticker_config WHERE id = 0"), {config});
}
