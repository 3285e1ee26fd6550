/*
 * Caches the session key on disk under two layers. save encrypts it with the GUID and a fresh
 * random IV, seals the result with DataProtection and writes the 16 IV bytes followed by the
 * sealed blob; load undoes these steps in reverse and returns hex text. Both need setGuid to have
 * supplied the same 32-byte GUID first. Failures are not thrown: save gives up and load returns an
 * empty buffer.
 */
#include "storage/account/SessionKeyFile.h"

#include "core/platform/DataProtection.h"
#include "storage/database/Database.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace {

constexpr int kKeySize = 32;
constexpr int kIvSize = 16;
constexpr qint64 kMinSessionFile = 48;
constexpr qint64 kMaxSessionFile = 1024;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// AES-256-CBC without padding over whole blocks.
bool aesCbc(bool encrypt, const QByteArray& key, const unsigned char* iv, const unsigned char* in, int size,
            unsigned char* out)
{
    // The cipher reads 32 key bytes whatever the array holds, so a shorter key must be stopped
    // here. With padding off, only whole 16-byte blocks can be processed, and output is as long as
    // input.
    if (key.size() != kKeySize || size % 16 != 0)
        return false;
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    int finalLen = 0;
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    return ctx && EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, iv, encrypt ? 1 : 0) == 1
        && EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 && EVP_CipherUpdate(ctx.get(), out, &len, in, size) == 1
        && EVP_CipherFinal_ex(ctx.get(), out + len, &finalLen) == 1 && len + finalLen == size;
}

} // namespace

QString SessionKeyFile::path()
{
    return Database::programFolder() + QStringLiteral("/session");
}

bool SessionKeyFile::write(const QByteArray& content)
{
    QSaveFile file(path());
    // QSaveFile writes to a temporary file, and commit puts it in place of the old one, so a
    // failure at any step leaves the previous session file intact. Permissions are narrowed before
    // the content is written.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(content) != content.size() || !file.commit()) {
        qDebug() << "Can not write the session file:" << file.errorString();
        return false;
    }
    return true;
}

void SessionKeyFile::save(const SecureBuffer& key)
{
    if (key.size() != std::size_t(kKeySize))
        return;
    if (m_guid.size() != kKeySize) {
        qDebug() << "Error encryption: no device GUID";
        return;
    }
    QByteArray iv(kIvSize, '\0');
    SecureBuffer encrypted(kKeySize);
    QString error;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), kIvSize) != 1
        || !aesCbc(true, m_guid, reinterpret_cast<const unsigned char*>(iv.constData()), key.bytes(), kKeySize,
                   encrypted.bytes())) {
        qDebug() << "Error encryption: AES";
        return;
    }
    const QByteArray blob = DataProtection::protect(encrypted, &error);
    if (blob.isEmpty()) {
        qDebug() << "Error encryption" << error;
        return;
    }
    write(iv + blob);
}

SecureBuffer SessionKeyFile::load() const
{
    const QFileInfo info(path());
    if (!info.exists() || info.size() < kMinSessionFile || info.size() > kMaxSessionFile)
        return {};
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Asking for one byte over the limit, 1025, reveals a file that grew after the size check
    // above.
    const QByteArray content = file.read(kMaxSessionFile + 1);
    if (content.size() < kMinSessionFile || content.size() > kMaxSessionFile)
        return {};
    SecureBuffer sealed;
    QString error;
    if (!DataProtection::unprotect(content.mid(kIvSize), &sealed, &error)) {
        qDebug() << "Error encryption" << error;
        return {};
    }
    // aesCbc is told to read 32 bytes from sealed, so a blob that unseals to another length must
    // not reach it.
    if (sealed.size() != std::size_t(kKeySize))
        return {};
    SecureBuffer plain(kKeySize);
    if (!aesCbc(false, m_guid, reinterpret_cast<const unsigned char*>(content.constData()), sealed.bytes(),
                kKeySize, plain.bytes())) {
        qDebug() << "Error encryption: AES";
        return {};
    }
    static const char digits[] = "0123456789abcdef";
    SecureBuffer hex(2 * std::size_t(kKeySize));
    // Each byte fills two places, high half first: 0x3c at index 1 puts '3' at position 2 and 'c'
    // at position 3.
    for (int i = 0; i < kKeySize; ++i) {
        hex.data()[2 * i] = digits[plain.bytes()[i] >> 4];
        hex.data()[2 * i + 1] = digits[plain.bytes()[i] & 0x0f];
    }
    return hex;
}

void SessionKeyFile::clear()
{
    // These 32 bytes are below the 48-byte minimum, so load rejects the file by its size alone.
    write(QByteArray(kKeySize, '\0'));
}
